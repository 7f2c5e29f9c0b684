# Checks that kestrin.exe carries its application manifest and its version resource:
#   cmake -DEXE=kestrin.exe -DVERSION=0.14.0 -DOBJDUMP=x86_64-w64-mingw32-objdump -P check-resources.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
set(problems "")
# The resource types at the top of the resource tree: 16 is the version, 24 the manifest.
foreach(type 000010 000018)
  if(NOT headers MATCHES "Type Table:[^\n]*\n([^\n]*\n)*[^\n]*Entry: ID: 0x${type}")
    string(APPEND problems "no resource of type 0x${type}\n")
  endif()
endforeach()

file(STRINGS ${EXE} manifest REGEX "<")
string(JOIN "\n" manifest ${manifest})
foreach(text
    [[<requestedExecutionLevel level="asInvoker"]]
    [[<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>]]
    [[<supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>]]
    [[<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>]]
    [[<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>]]
    [[<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>]]
    [[<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>]])
  string(FIND "${manifest}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND problems "the manifest lacks ${text}\n")
  endif()
endforeach()
if(manifest MATCHES "activeCodePage")
  string(APPEND problems "the manifest sets activeCodePage\n")
endif()

# The version strings are UTF-16, each name followed by its value (after a NUL and the
# padding to four bytes).
function(utf16_hex text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} ${hex} PARENT_SCOPE)
endfunction()
file(READ ${EXE} bytes HEX)
foreach(pair "ProductName|Kestrin" "FileDescription|Kestrin galaxy map scene maker"
    "FileVersion|${VERSION}" "ProductVersion|${VERSION}" "OriginalFilename|kestrin.exe")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  utf16_hex("${name}" name16)
  utf16_hex("${value}" value16)
  if(NOT bytes MATCHES "${name16}0000(0000)?${value16}0000")
    string(APPEND problems "the version resource lacks ${name} \"${value}\"\n")
  endif()
endforeach()

# The numeric versions that Explorer's Details tab shows: after the signature 0xFEEF04BD and
# the structure's version 1.0, FileVersion and then ProductVersion as major.minor.patch.0, each
# two 32-bit words (major << 16 | minor, patch << 16), little-endian.
function(le16_hex value out)
  math(EXPR low "${value} % 256" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR high "${value} / 256" OUTPUT_FORMAT HEXADECIMAL)
  set(hex "")
  foreach(byte ${low} ${high})
    string(REGEX REPLACE "^0x" "" byte "${byte}")
    string(TOLOWER "${byte}" byte)
    string(LENGTH "${byte}" digits)
    if(digits EQUAL 1)
      set(byte "0${byte}")
    endif()
    string(APPEND hex "${byte}")
  endforeach()
  set(${out} ${hex} PARENT_SCOPE)
endfunction()
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
le16_hex(${major} major16)
le16_hex(${minor} minor16)
le16_hex(${patch} patch16)
set(numeric "${minor16}${major16}0000${patch16}")
if(NOT bytes MATCHES "bd04effe00000100${numeric}${numeric}")
  string(APPEND problems "the version resource's numbers are not ${VERSION}.0\n")
endif()

if(problems)
  message(FATAL_ERROR "${EXE}:\n${problems}")
endif()
message(STATUS "${EXE}: manifest and version ${VERSION}")
