// The simple upper-case mapping of one UTF-16 code unit, the same on every
// system and in every locale: what CharUpperBuffW does to each unit in the
// POSIX layer and in the fake. Surrogates and units without an upper-case
// form come back unchanged.
#pragma once

char16_t UnicodeSimpleUpper(char16_t unit);
