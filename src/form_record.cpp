// The provider record filled from the request's variables.
#include "form_record.h"

#include "webform.h"

void FORM_s::read_vars()
{
    usb_modem_num = get_var("FORM_usb_modem_num");
    active_provider = get_var("FORM_active_provider");
    usb_protocol = get_var("FORM_usb_protocol");
    provider_3G = get_var("FORM_provider_3G");
    pppoe_user = get_var("FORM_pppoe_user");
    pppoe_psw_encrypted = get_var("FORM_pppoe_psw_encrypted");
    pppoe_psw_encrypted_changed = get_var("FORM_pppoe_psw_encrypted_changed");
    pppoe_sname = get_var("FORM_pppoe_sname");
    pppoe_mtu = get_var("FORM_pppoe_mtu");
    additional_params = get_var("FORM_additional_params");
    called_number = get_var("FORM_called_number");
    web_from_usb = get_var("FORM_web_from_usb");
    telnet_from_usb = get_var("FORM_telnet_from_usb");
    ftp_from_usb = get_var("FORM_ftp_from_usb");
    ssh_from_usb = get_var("FORM_ssh_from_usb");
    normalize_flags();
}

// An unticked checkbox submits nothing, so only "" and "0" mean false;
// every other text, "false" included, is true.
static void rewrite_flag(std::string& flag)
{
    flag = flag.empty() || flag == "0" ? '0' : '1';
}

// Most flags already are "0" or "1" and are left untouched.
static void normalize_flag(std::string& flag)
{
    if (flag.size() != 1 || (flag[0] != '0' && flag[0] != '1'))
        rewrite_flag(flag);
}

void FORM_s::normalize_flags()
{
    normalize_flag(active_provider);
    normalize_flag(web_from_usb);
    normalize_flag(telnet_from_usb);
    normalize_flag(ftp_from_usb);
    normalize_flag(ssh_from_usb);
}
