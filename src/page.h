// The HTTP response: the page frame, the provider list and the editor.
// Everything is written through echo(), in call order.
#pragma once

#include "webform.h"

#include <string_view>

struct FORM_s;

// The whole response, from the state after the request's action.
void print_page(const FORM_s& rec);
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

// Write one key line of an object literal after opening, which is `key: "`
// for a string (value escaped, then the closing quote) and `key: ` for a
// flag (false for "" or "0", else true).
// Inline, so that each line's fixed text is a copy of known length.
inline void js_string_pair(std::string_view opening, std::string_view value)
{
    echo(opening);
    echo_esc_quotes(value);
    echo("\",\n");
}

inline void js_bool_pair(std::string_view opening, std::string_view value)
{
    if (value.empty() || value == "0") {
        echo(opening);
        echo("false,\n");
    } else {
        echo(opening);
        echo("true,\n");
    }
}
