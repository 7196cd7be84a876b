// The translation filter's catalog: a compiled gettext catalog (.mo),
// $TULVO_PO_DIR/$TULVO_LANG.mo (language "en" and the directory CATALOG_DIR,
// fixed at build time, when unset), mapped and searched in place, in either
// byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct Catalog {
    const unsigned char* data = nullptr; // nullptr: no catalog, nothing translates
    size_t size = 0;
    bool swapped = false; // written in the other byte order
    uint32_t count = 0, originals = 0, translations = 0, hash_size = 0, hash_table = 0;
    char file[512] = "";
    // The catalog's Language header as a BCP 47 tag; "en" without one.
    char language[32] = "en";
    size_t language_size = 2;
    bool* refused = nullptr; // entries complained about, once needed
};

// Maps the catalog the environment names. Any failure leaves the catalog
// empty (nothing translated, language "en"), with one line on standard
// error.
void open_catalog(Catalog& catalog);

// Unmaps the catalog and leaves it empty.
void close_catalog(Catalog& catalog);

// Index of the entry whose original text is text; -1 when there is none
// (always for the empty text).
long find_entry(const Catalog& catalog, std::string_view text);

// The translation of entry index, or fallback when it has none usable. A
// translation holding ' " < > & \ or a control character would break the
// quoted attributes and script strings it lands in: it is refused, with one
// line on standard error per entry, and fallback used.
std::string_view translation_or(Catalog& catalog, long index, std::string_view fallback);
