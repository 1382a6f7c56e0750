// Date, time and field helpers shared by several formats: leap years, months, local time and
// Unix seconds (through the system time-zone database), tar octal fields and checksums, file
// times of open files, and the ARJ name shift.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/base/Consts.h"

// Divisible by 4 and not by 100, or divisible by 400.
bool IsLeapYear(int Year);
// Days of Month (1-12) in Year.
int DaysIn(int Year, int Month);
// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
// The same time of day, Months later (earlier when negative); the day is cut to the last day
// of a shorter target month.
TDateTime AddMonths(int Months, TDateTime Date);

// Date-time <-> parts. EncodeDateTimeParts raises std::range_error for an impossible date.
TDateTime EncodeDateTimeParts(int Year, int Month, int Day, int Hour, int Minute, int Second,
                              int MilliSecond = 0);
void DecodeDateTimeParts(TDateTime Date, int& Year, int& Month, int& Day, int& Hour, int& Minute,
                         int& Second, int& MilliSecond);

// True when the local date-time lies in daylight-saving time by the zone's rules.
bool IsDaylightTime(TDateTime Date);
// Local date-time <-> UTC date-time by the zone's rules at that instant. Raise
// std::range_error when the value cannot be converted.
TDateTime LocalToUtc(TDateTime Date);
TDateTime UtcToLocal(TDateTime Date);

// Unix seconds of a local date-time (raises std::range_error when it cannot be converted).
int64_t DateTimeToUnixTime(TDateTime Date);
// Local date-time of Unix seconds; 0 gives 1980-01-01 00:01:00 whatever the zone.
// ZoneRead: the time zone as platform ReadTimeZone (or the last conversion) left it, not read
// again (for the many times of one run).
TDateTime UnixTimeToDateTime(int64_t Seconds, bool ZoneRead = false);

// Local date-time -> packed DOS date and time (date high, time low; seconds halved).
// Dates before 1980 or after 2107 give 1980-01-01 00:01 (0x00210020).
uint32_t DateTimeToDosDateTime(TDateTime Date);
// Unix seconds -> packed local DOS date and time; 1980-01-01 00:01 when it cannot be converted.
uint32_t UnixTimeToDosDateTime(int64_t Seconds, bool ZoneRead = false);
// The current local time, packed.
uint32_t NowDosDateTime();

// The octal number of a tar text field: every "0".."7" is the next digit, everything else
// (blanks, zero bytes) is skipped wherever it stands; 0 for an empty text.
uint64_t OctalStrToInt(std::string_view Text);
// Fills Width bytes (at least 1) with Fill; the last becomes a blank, or a zero byte when
// NulTerminated; the octal digits of Value end right before it (at least one digit, never
// before the field's start).
void IntToOctalField(uint64_t Value, int Width, bool NulTerminated, char Fill, char* Buffer);
// Sum of the 512 bytes with bytes 148..155 counted as blanks.
uint32_t TarHeaderChecksum(const uint8_t* Header);
// The checksum field (bytes 148..155) equals TarHeaderChecksum.
bool IsValidTarHeader(const uint8_t* Header);

// Size of an open file; 0 when it cannot be read.
int64_t GetHandleFileSize(int Handle);
// A time of an open file as a packed local DOS value: Kind 0 creation (birth, else the last
// write), 1 last write, 2 last access. 0 when it cannot be read.
uint32_t GetHandleDosTime(int Handle, int Kind);

// Adds Delta to (or subtracts it from) every byte of Text, modulo 256.
void ShiftShortStringBytes(bool Subtract, std::string& Text, uint8_t Delta);
