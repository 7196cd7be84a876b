// The translation filter's text replacement.
#pragma once

#include "filter_output.h"
#include "translate_catalog.h"

#include <string_view>

// Puts response into out, translated. A CGI response (has_header) keeps its
// header, up to the first empty line, untouched; otherwise all of it is
// body, and a response cut short inside its header goes on as it is. In
// the body every @TR<<text>> becomes the catalog's translation of text, or
// text itself; @TR<<key#default>> becomes the translation of key, or
// default (unless the catalog has an entry for the whole text, '#'
// included). When the body begins (after a doctype and comments) with an
// <html> start tag that has a lang attribute, its value becomes the
// catalog's language; nothing else of the markup changes.
void translate_response(Catalog& catalog, std::string_view response, bool has_header, Output& out);
