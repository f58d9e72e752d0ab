#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::macho {

// The module-level declarations of an LLVM bitcode file, as an object file
// built with embedded bitcode carries it in its __LLVM,__bitcode section:
// enough to list its global values the way a symbol lister reads them from a
// lazily loaded module (names, linkage, definition, functions against
// variables, constants, sections), nothing of the code. Read from a byte span
// the caller keeps alive, with every read checked.
//
// read throws MachOError for anything outside what it knows: no bitcode
// magic (a Darwin wrapper header is allowed), no identification block or an
// epoch other than 0, more than one module, a module older than the string
// table form (version 2), aliases and indirect functions, and producers newer
// than LLVM 14 and Apple's 13 releases (whose records an LLVM 14 reader may not
// know).
class BitcodeModule {
public:
    enum class Kind { function, variable };

    struct GlobalValue {
        std::string_view name;   // as in the string table, before any mangling
        Kind kind = Kind::function;
        std::uint64_t linkage = 0; // as encoded in the record
        bool declaration = false;  // a function without a body, a variable without an initializer
        bool constant = false;     // variables
        std::uint64_t section = 0; // 1-based index into sectionNames(); 0 for none
        std::uint64_t dllStorageClass = 0;
    };

    static BitcodeModule read(std::string_view bytes);

    const std::string& producer() const { return producer_; }
    const std::string& triple() const { return triple_; }
    const std::string& dataLayout() const { return dataLayout_; }
    bool hasModuleAsm() const { return moduleAsm_; }
    const std::vector<std::string>& sectionNames() const { return sectionNames_; }
    // In the order the module lists them; the names point into the bytes read.
    const std::vector<GlobalValue>& globalValues() const { return values_; }

private:
    std::string producer_;
    std::string triple_;
    std::string dataLayout_;
    bool moduleAsm_ = false;
    std::vector<std::string> sectionNames_;
    std::vector<GlobalValue> values_;
};

} // namespace korvane::macho
