// The record of one provider as the page's editor submits it.
#pragma once

#include <string>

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
