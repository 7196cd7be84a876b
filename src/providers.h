// The provider store: provider records in the configuration.
//
// Package usb_modems holds common_settings.modems_count and one section
// usb_modem<N> (type usb_modem) per provider, N dense from 0 to count - 1.
// The active provider is recorded by name in network.common_settings.
// provider_3G. Everything goes through the global uci.
#pragma once

#include <string>

struct FORM_s;

// The most providers the store holds.
inline constexpr int MAX_PROVIDERS = 10;

// The message of a change that could not be written.
std::string write_failed_message();
// modems_count as a number; 0 when absent. Every loop over the providers
// stops at MAX_PROVIDERS, so that a damaged count can neither hang nor flood.
int stored_provider_count();
// Empty when the stored list can take a change: modems_count absent or
// plain decimal from 0 to MAX_PROVIDERS, and for an add the next number not
// yet a section. Otherwise the message of a damaged list.
std::string check_provider_list(bool add);
// Empty when a change of the provider at num may go ahead: shown, the name
// the page listed at num, is empty, is the name stored there, or the stored
// name is one the page cannot send back unchanged. Otherwise (another name,
// or no provider at num) the message of a list changed under the page.
std::string check_shown_provider(const std::string& num, const std::string& shown);
// After a save refused by that check: the editor aimed at the lowest-numbered
// provider now named shown, else at a new provider whose password field is
// emptied and marked as newly entered. The other fields stay as submitted.
void aim_at_shown_provider(FORM_s& rec, const std::string& shown);
// The highest provider number for a count: count - 1, or -1 (no number
// passes) for any count below 1, so a corrupt count cannot overflow.
int last_provider_number(int count);
// "usb_modem" followed by num, taken as text.
std::string provider_section(const std::string& num);

// The stored active name; empty when none is recorded.
std::string get_active_provider();
// Fills the twelve option fields from section usb_modem<usb_modem_num>
// (empty for whatever is absent) and active_provider from the active name,
// then normalises the flags. usb_modem_num and pppoe_psw_encrypted_changed
// stay as they were.
void load_provider(FORM_s& rec);
// The same with the active name already read, for a loop over providers.
void load_provider(FORM_s& rec, const std::string& active);

// A new provider (empty usb_modem_num) takes the number modems_count and
// raises the count; an existing one is left alone. A change the store
// refuses appends write_failed_message() to ERROR, here and in
// save_provider and delete_provider.
void allocate_provider(FORM_s& rec);
// Writes a validated record into its section and sets, keeps or clears the
// active name (unticking clears it when it is the submitted name or, for a
// stored provider, its name before the save). The password only when newly
// entered, the PPPoE options only under PPPoE; options not written keep
// their stored values.
void save_provider(const FORM_s& rec);

// The lowest number whose name equals the active name; empty when none.
std::string find_active_provider_num();
// Deletes the provider FORM_del names and renumbers those above it. A
// refused number appends its message to ERROR and changes nothing.
void delete_provider();
