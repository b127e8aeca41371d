// Prints the soname of the shared library named by its argument: the
// DT_SONAME entry of its dynamic section, found through the section headers,
// with the string from the section that entry's offsets point into. The
// build runs it on libtiff at configure time, so it needs no binutils.
#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool ReadAt(std::FILE* file, long offset, void* into, size_t size) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(into, 1, size, file) == size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) return 1;
    ElfW(Ehdr) header;
    if (!ReadAt(file, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_shentsize != sizeof(ElfW(Shdr)))
        return 1;
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!ReadAt(file, long(header.e_shoff), sections.data(), sections.size() * sizeof(ElfW(Shdr)))) return 1;
    for (const ElfW(Shdr)& section : sections) {
        if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) continue;
        std::vector<ElfW(Dyn)> entries(section.sh_size / sizeof(ElfW(Dyn)));
        if (!ReadAt(file, long(section.sh_offset), entries.data(), entries.size() * sizeof(ElfW(Dyn)))) return 1;
        const ElfW(Shdr)& strings = sections[section.sh_link];
        for (const ElfW(Dyn)& entry : entries) {
            if (entry.d_tag != DT_SONAME || entry.d_un.d_val >= strings.sh_size) continue;
            std::vector<char> name(strings.sh_size - entry.d_un.d_val + 1, '\0');
            if (!ReadAt(file, long(strings.sh_offset + entry.d_un.d_val), name.data(), name.size() - 1)) return 1;
            std::printf("%s", name.data());
            return 0;
        }
    }
    return 1;
}
