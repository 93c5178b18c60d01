/*
 * Loads test inputs from the generated corpus directory: whole files read as bytes, and a manifest
 * listing one case per line. The directory is fixed at build time through JPX_CORPUS_DIR.
 */
#include "jpx_test_files.h"

#include <fstream>
#include <iterator>
#include <sstream>

#ifndef JPX_CORPUS_DIR
#error JPX_CORPUS_DIR must name the generated corpus
#endif

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

std::vector<uint8_t> corpus_file(const std::string& name) {
  return read_file(std::string(JPX_CORPUS_DIR) + "/" + name + ".j2k");
}

void load_manifest(const std::string& dir, std::vector<corpus_case>& cases) {
  std::ifstream in(dir + "/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    corpus_case c;
    c.dir = dir;
    // Lines without a name, layer count and reduction are skipped; the tolerance is optional and
    // defaults to 0.
    if (!(fields >> c.name >> c.layers >> c.reduce)) continue;
    if (!(fields >> c.tolerance)) c.tolerance = 0;
    cases.push_back(c);
  }
}
