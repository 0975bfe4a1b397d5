#pragma once
// The starter content: the kit's sounds filed under a new top-level category
// "Starter Sounds", one sub-category per family, and a few ambitones built
// from them, so that a new library plays something at once. The window adds
// it on the first start and again on the user's request; the tool can too.

#include <cstdint>
#include <vector>

class TLibraryTables;
struct TKitSound;

struct TStarterContent {
    int32_t CategoryNo = 0;         // the new top-level "Starter Sounds" SoundCategory row
    std::vector<int32_t> SoundNos;  // new SoundCatalog rows, in the kit's order
    std::vector<int32_t> SchemeNos; // new Schemes rows, first = "Night Garden"
};

// Adds a new top-level category "Starter Sounds" with its sub-categories
// holding the kit's sounds, and the starter ambitones built from them, in one
// store transaction: all or nothing (on failure the tables are refreshed from
// the file and the error goes on). Touches nothing else, and leaves every
// table's cursor where it was, except that a Schemes table that was empty is
// left on "Night Garden"; called twice it adds two copies.
TStarterContent AddStarterContent(TLibraryTables& tables);
// The same with a kit made beforehand (MakeStarterKit, which touches no
// shared state and so may run on another thread while the window shows);
// the ambitones need every sound of the kit.
TStarterContent AddStarterContent(TLibraryTables& tables, const std::vector<TKitSound>& kit);

// The titles of the starter ambitones, in the order they are added.
std::vector<const char*> StarterSchemeTitles();
