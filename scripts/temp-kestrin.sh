# Sourced by the scripts that run a copy of the program in a temporary folder with settings of
# its own, so that no kestrin.ini of a build folder counts and the run writes only there:
#   temp_kestrin PROGRAM   makes the folder $work, removed when the script exits (this sets
#                          the EXIT trap), and copies PROGRAM into it as $kestrin;
#   temp_settings          writes its standard input as the copy's settings file.
temp_kestrin() { # program
  work=$(mktemp -d "${TMPDIR:-/tmp}/kestrin.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  kestrin=$work/$(basename "$1")
  cp "$1" "$kestrin"
}

temp_settings() {
  cat >"${kestrin%.exe}.ini"
}
