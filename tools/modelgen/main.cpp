// tervane_modelgen DIR: writes the generated models into DIR (created if missing) and lists
// them with their sizes. Exit status 0 when all were written, 1 when one could not be, 2 for a
// wrong command line.

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/modelgen/ModelSet.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tervane_modelgen OUTPUT_DIR   (e.g. examples/models)\n";
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const auto& file : Tervane::ModelGen::ModelSet::Generate()) {
      const std::filesystem::path path = dir / file.name;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
      out.close();
      if (!out) {
        std::cerr << "tervane_modelgen: cannot write " << path.string() << "\n";
        return 1;
      }
      std::cout << path.string() << " " << file.bytes.size() << " bytes\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "tervane_modelgen: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
