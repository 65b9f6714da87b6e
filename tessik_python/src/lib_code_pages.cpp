// The module's machine code is mapped into the process at import, in one step.
//
// The loader maps the code segment without filling the page tables, so each stretch of code that
// runs for the first time stops at a page fault. The first validation runs through most of the
// module's 2.7 MB of code and took some thirty such faults, 0.6-0.8 ms of its 2.5 ms; asking the
// kernel to map the whole segment at once costs about 0.1 ms. Data segments are left alone: a
// validation reads little of the tables and texts they hold.

#include "lib.hpp"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tessik::python {

namespace {

// Maps the executable segment that holds `code`, an address of the module's own code; 1 once it
// is found, which ends the walk over the process's objects.
int map_code_segment_holding(dl_phdr_info* object, std::size_t, void* code)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(code);
    for (int index = 0; index < object->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[index];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) {
            continue;
        }
        const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = start + segment.p_memsz;
        if (wanted < start || wanted >= end) {
            continue;
        }
        const auto page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const std::uintptr_t first_page = start & ~(page_size - 1);
        // Only a hint: a kernel without it (before Linux 5.14) refuses it, and the code is then
        // mapped page by page as it runs.
        madvise(reinterpret_cast<void*>(first_page), end - first_page, MADV_POPULATE_READ);
        return 1;
    }
    return 0;
}

}  // namespace

void map_module_code()
{
    dl_iterate_phdr(map_code_segment_holding, reinterpret_cast<void*>(&map_module_code));
}

}  // namespace tessik::python
