// The provider record filled from the request's variables.
#include "form_record.h"

#include "webform.h"

// A field added to the record but not to the table would be read, loaded,
// saved and shown by nothing.
static_assert(sizeof(FORM_s) == FORM_FIELD_COUNT * sizeof(std::string));

void FORM_s::read_vars()
{
    for_fields<ALL_FIELDS>([&](auto f) {
        constexpr std::string_view request = f->request;
        this->*f->member = get_var(request);
    });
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
    for_fields<ALL_FIELDS>([&](auto f) {
        if constexpr (f->kind == FieldKind::flag)
            normalize_flag(this->*f->member);
    });
}
