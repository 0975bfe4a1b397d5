#pragma once
// The starter content: the kit's sounds filed under a top-level category
// "Starter Sounds", one sub-category per family, and a few ambitones built
// from them (a row per sound holding all its takes, the beds endless), so
// that a new library plays something at once. The window adds it on the
// first start, and what the library lacks of it on the user's request; the
// tool can too.

#include <cstdint>
#include <vector>

class TLibraryTables;
struct TKitSound;

struct TStarterContent {
    int32_t CategoryNo = 0;         // the top-level "Starter Sounds" SoundCategory row, new or found
    std::vector<int32_t> SoundNos;  // new SoundCatalog rows, in the kit's order
    std::vector<int32_t> SchemeNos; // new Schemes rows, in StarterSchemeTitles' order
};

// Adds what the library lacks of the starter content, in one store
// transaction: all or nothing (on failure the tables are refreshed from the
// file and the error goes on). A top-level "Starter Sounds" and its family
// sub-categories are used where they exist, else made; a kit sound counts as
// there when a sample of its name is filed in one of those families; a
// starter ambitone when one of its title plays takes or an endless bed (one
// from before takes stays as it is, and the remade one is added beside it).
// The ambitones play the samples the library holds. Touches nothing else,
// and leaves every table's cursor where it was, except that a Schemes table
// that was empty is left on the first ambitone; called twice, the second
// call adds nothing.
TStarterContent AddStarterContent(TLibraryTables& tables);
// The same with a kit made beforehand (MakeStarterKit, which touches no
// shared state and so may run on another thread while the window shows);
// the ambitones need every sound of the kit.
TStarterContent AddStarterContent(TLibraryTables& tables, const std::vector<TKitSound>& kit);

// The titles of the starter ambitones, in the order they are added.
std::vector<const char*> StarterSchemeTitles();
