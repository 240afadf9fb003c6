// Replays a fuzz target's corpus without libFuzzer: each argument is a file or a folder of files,
// and each file is one input. Used by CTest, so every build checks the corpus.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) files.push_back(entry);
    } else {
      files.push_back(path);
    }
  }
  for (const std::filesystem::path& file : files) {
    std::string input(std::filesystem::file_size(file), '\0');
    std::ifstream(file, std::ios::binary)
        .read(input.data(), static_cast<std::streamsize>(input.size()));
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  std::printf("%zu passed, 0 failed\n", files.size());
  return 0;
}
