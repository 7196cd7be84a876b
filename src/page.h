// The HTTP response: the page frame, the provider list and the editor.
// Everything is written through echo(), in call order.
#pragma once

#include "webform.h"

#include <string_view>

struct FORM_s;

// The whole response, from the state after the request's action;
// editor_closed keeps the editor hidden also when ERROR is not empty.
void print_page(const FORM_s& rec, bool editor_closed);
// HTTP header, document head, heading with the status, the error block.
void print_header();
// The "Add a new provider" button, while 1 to 9 providers are stored.
void print_add_button();
// The closing script and the end of the document.
void print_footer(const FORM_s& rec);

// The hidden input del, the table of providers and the modems array;
// nothing at all while no provider is stored.
void print_provider_list();
// The hidden input usb_modem_num and the provider editor filled from rec.
void print_settings_form(const FORM_s& rec);

// One key line of an object literal, written at out as part of a piece (see
// begin_write): lead is the text up to the value (the end of the line before,
// the key and, for a string, its opening quote), so that the fixed text
// between two values is one copy. A string value is escaped, and its closing
// quote leads the next line; a flag is false for "" or "0", else true.
template <std::size_t N>
inline char* js_string_pair(char* out, const char (&lead)[N], std::string_view value)
{
    return webform_out::script_escape(value, put(out, lead));
}

template <std::size_t N>
inline char* js_bool_pair(char* out, const char (&lead)[N], std::string_view value)
{
    out = put(out, lead);
    if (value.empty() || value == "0")
        return put(out, "false");
    return put(out, "true");
}
