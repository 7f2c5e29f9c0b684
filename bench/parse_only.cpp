// parse_only FILE: what a plain DOM load gives, pugixml's load_file with its defaults.
#include <pugixml.hpp>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parse_only FILE\n");
    return 2;
  }
  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_file(argv[1]);
  if (!result) {
    std::fprintf(stderr, "parse_only: %s at offset %td\n", result.description(), result.offset);
    return 1;
  }
  return 0;
}
