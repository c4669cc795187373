// Small services of the lobby pages: the host override file, and the checks
// and conversions of the account form. (The hosts and configuration lists
// and the two checks that need the page are members of VILobbyWindow.)
//
// The host override "data/ui/klv.txt" is a text file on the disc whose first
// line (up to the first line feed or carriage return, at most 511 bytes) is
// the lobby service's host. A missing or empty file means no override.
//
// The hosts and configuration lists share one line format: lines separated
// by any run of carriage returns and line feeds, "#" starting a comment
// line, every other line "key:value" split at its first ":"; reading stops
// at the first line that is neither.
//
// Character classes take an 8-bit character as a signed value, so bytes 128
// to 255 belong to none.
#pragma once

#include "frontend/lobby/bytestream.h"

constexpr const char* kVIKlvServerFile = "data/ui/klv.txt";
constexpr int kVIKlvServerBytes = 512;

// The host override text (in one buffer for the whole run, overwritten by
// each call), or null for none.
const char* LoadKLVServer();

int isLetter(char c);
int isNumber(char c);
int IsNumber(char c);
// A letter, a digit or "_".
int IsLetterOrNumber(char c);
// 0 for the double quote, "$", "(", ")", "-", ";", "<" and ">"; 1 otherwise.
int IsOtherEmailChar(char c);

// Upper-cases "a" to "z" in place; null gives null.
char* UpStr(char* text);

// 1 when every character is a letter, digit or "_" (the empty text too).
int IsValidUsernameOrPassword(const char* text);
// 0 valid (the empty address too), 1 a character other than a letter,
// digit, "_", ".", "-", "+" or "@", 2 no "@", 3 no ".", 4 ends with ".".
int ValidateEmailAddress(const char* address);
// 1 for exactly five digits.
int ValidateZipCode(const char* text);
// 1 when every character is a digit (the empty text too); 0 for null.
int ValidateCreditCardFormat(const char* text);

// "01" to "12" for "Jan" to "Dec" exactly; "00" for anything else.
const char* GetMonthCode(const char* abbreviation);
// A one-character day with a "0" before it (in a buffer the next call
// overwrites); any other day unchanged.
const char* MakeDay(const char* day);
// "month/day/year" with the month's code and the day padded as MakeDay
// does, at most 143 characters, every byte widened as a signed value.
Base::string16 MakeBirthdayString(const char* day, const char* monthAbbreviation, const char* year);
