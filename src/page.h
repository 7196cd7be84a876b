// The HTTP response: the page frame, the provider list and the editor.
// Everything is written through echo(), in call order.
#pragma once

#include "providers.h"
#include "webform.h"

#include <string_view>

struct FORM_s;

// The whole response, from the state after the request's action;
// editor_closed keeps the editor hidden also when ERROR is not empty.
void print_page(const FORM_s& rec, bool editor_closed);
// HTTP header, document head, heading with the status, the error block.
void print_header();

// The pieces that depend on the provider count read it when called alone;
// print_page reads it once and hands it to each (a page changes nothing).

// The "Add a new provider" button, while 1 to 9 providers are stored.
void print_add_button(int count = stored_provider_count());
// The closing script and the end of the document; editor_closed keeps the
// editor hidden also when ERROR is not empty.
void print_footer(const FORM_s& rec, bool editor_closed = false,
                  int count = stored_provider_count());

// The hidden input del, the table of providers and the modems array;
// nothing at all while no provider is stored.
void print_provider_list(int count = stored_provider_count());
// The hidden input usb_modem_num and the provider editor filled from rec.
void print_settings_form(const FORM_s& rec, int count = stored_provider_count());
