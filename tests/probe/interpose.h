// What every file of the probe that takes over a library's call shares: the
// definition it stands in front of, and whether the program itself made the
// call, as the libraries also call each other.
#pragma once

#include <dlfcn.h>
#include <link.h>

namespace probe
{

// The next definition of `name` after the probe's: the library's own.
template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Whether `return_address` is in the program itself, not in a library.
inline bool from_program(const void *return_address)
{
    struct Query {
        const void *address;
        bool inside;
    } query{return_address, false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *q = static_cast<Query *>(data);
            auto at = reinterpret_cast<ElfW(Addr)>(q->address);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                ElfW(Addr) start = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && at >= start && at < start + ph.p_memsz)
                    q->inside = true;
            }
            return 1; // the main program comes first; stop after it
        },
        &query);
    return query.inside;
}

} // namespace probe
