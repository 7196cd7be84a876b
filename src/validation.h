// Checks of a submitted provider before it is saved.
#pragma once

struct FORM_s;

// Runs every check in order, appending each message to ERROR; no check
// stops another. True when ERROR is empty afterwards. Reads the
// configuration, changes neither it nor the record.
bool validate_provider(const FORM_s& rec);
