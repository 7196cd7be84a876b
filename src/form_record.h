// The record of one provider as the page's editor submits it, and the one
// table of its fields that reading, loading, saving and the page go by.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// Fifteen texts, one per editor control; the control, the CGI variable
// (behind "FORM_") and, for twelve of them, the stored option share the
// field's name. A new record has every field empty. Records are passed by
// reference and never copied.
struct FORM_s {
    std::string usb_modem_num;   // provider number; empty for a new one
    std::string active_provider; // flag
    std::string usb_protocol;    // "PPPoE" or "DHCP"
    std::string provider_3G;     // the provider's name
    std::string pppoe_user;
    std::string pppoe_psw_encrypted;         // the password
    std::string pppoe_psw_encrypted_changed; // non-empty: a newly entered password
    std::string pppoe_sname;
    std::string pppoe_mtu;
    std::string additional_params;
    std::string called_number;
    std::string web_from_usb;    // flag
    std::string telnet_from_usb; // flag
    std::string ftp_from_usb;    // flag
    std::string ssh_from_usb;    // flag

    // Overwrites every field from the request (empty where a variable is
    // absent), then normalize_flags().
    void read_vars();
    // The five flags become "0" when empty or exactly "0", else "1".
    // pppoe_psw_encrypted_changed is not a flag and is left alone.
    void normalize_flags();
};

enum class FieldKind {
    text,
    flag,     // "0" or "1" once read or loaded; true or false on the page
    password, // stored only when newly entered; the page shows a mask
    changed,  // the mark of a newly entered password; never stored
};

struct FormField {
    std::string_view request; // the CGI variable, "FORM_" and the name
    std::string FORM_s::*member;
    FieldKind kind;
    bool stored; // an option of the provider's section
    bool pppoe;  // written only under PPPoE
    int key;     // its place in the page's provider object, from 1; 0: none

    // The control's, the CGI variable's and the stored option's name.
    constexpr std::string_view name() const { return request.substr(5); }
};

// Every field, in the record's order.
inline constexpr FormField FORM_FIELDS[] = {
    {"FORM_usb_modem_num", &FORM_s::usb_modem_num, FieldKind::text, false, false, 0},
    {"FORM_active_provider", &FORM_s::active_provider, FieldKind::flag, false, false, 2},
    {"FORM_usb_protocol", &FORM_s::usb_protocol, FieldKind::text, true, false, 3},
    {"FORM_provider_3G", &FORM_s::provider_3G, FieldKind::text, true, false, 1},
    {"FORM_pppoe_user", &FORM_s::pppoe_user, FieldKind::text, true, true, 4},
    {"FORM_pppoe_psw_encrypted", &FORM_s::pppoe_psw_encrypted, FieldKind::password, true, true, 5},
    {"FORM_pppoe_psw_encrypted_changed", &FORM_s::pppoe_psw_encrypted_changed, FieldKind::changed,
     false, false, 6},
    {"FORM_pppoe_sname", &FORM_s::pppoe_sname, FieldKind::text, true, true, 7},
    {"FORM_pppoe_mtu", &FORM_s::pppoe_mtu, FieldKind::text, true, true, 8},
    {"FORM_additional_params", &FORM_s::additional_params, FieldKind::text, true, true, 9},
    {"FORM_called_number", &FORM_s::called_number, FieldKind::text, true, true, 10},
    {"FORM_web_from_usb", &FORM_s::web_from_usb, FieldKind::flag, true, false, 11},
    {"FORM_telnet_from_usb", &FORM_s::telnet_from_usb, FieldKind::flag, true, false, 12},
    {"FORM_ftp_from_usb", &FORM_s::ftp_from_usb, FieldKind::flag, true, false, 13},
    {"FORM_ssh_from_usb", &FORM_s::ssh_from_usb, FieldKind::flag, true, false, 14},
};
inline constexpr std::size_t FORM_FIELD_COUNT = std::size(FORM_FIELDS);

// The indexes in FORM_FIELDS of the fields that pass Test, in table order:
// the fields of one use.
template <bool (*Test)(const FormField&)> constexpr auto fields_where()
{
    constexpr std::size_t n = [] {
        std::size_t count = 0;
        for (const FormField& f : FORM_FIELDS)
            count += Test(f) ? 1 : 0;
        return count;
    }();
    std::array<std::size_t, n> indexes{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < FORM_FIELD_COUNT; ++i)
        if (Test(FORM_FIELDS[i]))
            indexes[at++] = i;
    return indexes;
}

constexpr bool any_field(const FormField&)
{
    return true;
}
inline constexpr auto ALL_FIELDS = fields_where<any_field>();

// Field I of FORM_FIELDS as a type of its own: f->member and the like are
// constants.
template <std::size_t I> struct FieldAt {
    constexpr const FormField* operator->() const { return &FORM_FIELDS[I]; }
};

// fn(FieldAt<i>{}) for each index i of Indexes, in their order: unrolled, so
// that the code for each field is the code written out for that one field.
template <const auto& Indexes, class Fn> constexpr void for_fields(Fn fn)
{
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (fn(FieldAt<Indexes[I]>{}), ...);
    }
    (std::make_index_sequence<Indexes.size()>{});
}
