/* The entry points and records of an archiver library of the common family (one main
 * command entry and a few listing entries, all names beginning with one prefix), as the
 * engine's outside archiver layer binds them. Both sides are ours, so the records use the
 * natural layout of this platform. A command is an argument vector, never one text to split:
 * the command letter, then switches, then "--", then the archive and the names. A password
 * travels as a "-p" switch inside this process only; the library hands it to its program on
 * standard input. */
#ifndef QP_ARCHIVER_API_H
#define QP_ARCHIVER_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 100-nanosecond ticks since 1601-01-01 UTC. */
typedef uint64_t TArchiverFileTime;

/* The record the find entries fill. The library fills everything up to Method; the layer
 * completes the times and the 64-bit sizes after each successful find. */
typedef struct TArchiverMemberInfo {
  uint32_t OriginalSize;   /* low 32 bits */
  uint32_t CompressedSize; /* low 32 bits */
  uint32_t Crc;
  uint16_t Flag;           /* ARC_MEMBER_ENCIPHERED */
  uint16_t OSType;
  uint16_t Ratio;          /* per mille */
  uint8_t Reserved[4];
  uint16_t DosDate;        /* local time */
  uint16_t DosTime;
  char FileName[513];      /* "/" between folders, zero-terminated */
  char Padding[3];
  char Attribute[8];
  char Method[8];
  TArchiverFileTime LastWriteTime;
  TArchiverFileTime LastAccessTime;
  TArchiverFileTime CreationTime;
  uint64_t OriginalSize64;
  uint64_t CompressedSize64;
} TArchiverMemberInfo;

/* Flag bit of a member whose data is enciphered. */
enum { ARC_MEMBER_ENCIPHERED = 0x0001 };

/* The progress record handed to the progress callback. */
typedef struct TExtractingInfoEx {
  uint32_t FileSize;        /* total of the unit the progress is measured in */
  uint32_t WriteSize;       /* done so far */
  char SourceFileName[513]; /* the member in work */
  char Padding[3];
  char DestFileName[513];   /* where it goes (extraction), else empty */
} TExtractingInfoEx;
typedef TExtractingInfoEx* LPEXTRACTINGINFOEX;

/* One member as the enumeration callback sees it. */
typedef struct TEnumMemberInfo64 {
  char FileName[513];
  uint64_t OriginalSize;
  uint64_t CompressedSize;
  TArchiverFileTime LastWriteTime;
  uint32_t Crc;
  uint32_t Attributes; /* 0x10 for a folder */
} TEnumMemberInfo64;

/* Progress states. */
enum { ARC_STATE_BEGIN = 0, ARC_STATE_INPROCESS = 1, ARC_STATE_END = 2 };

/* Result codes of the main entry: the archiver program's own exit codes, and ours above them. */
enum {
  ARC_OK = 0,
  ARC_WARNING = 1,          /* some files were not handled */
  ARC_FATAL = 2,            /* the archive or a file could not be handled */
  ARC_COMMAND_LINE = 7,
  ARC_NO_MEMORY = 8,
  ARC_USER_BREAK = 255,     /* the program gave up (for one: a password that did not come) */
  ARC_ABORTED = 0x8040,     /* the progress callback asked to stop; the program was ended */
  ARC_KILLED = 0x8041,      /* the program was ended by a signal from elsewhere */
  ARC_NOT_STARTED = 0x8042, /* the program could not be started */
  ARC_BAD_COMMAND = 0x8043  /* the argument vector is not a command of this library */
};

/* A handle of an open listing; 0 means failure. */
typedef uintptr_t HARC;

/* Non-zero reply: stop the operation. */
typedef int (*TArchiverProgressProc)(void* Window, int State, LPEXTRACTINGINFOEX Info);
/* Zero reply: leave the member out of the operation. */
typedef int (*TArchiverEnumMembersProc)(TEnumMemberInfo64* Member);

/* The entries of the 7-Zip stand-in (prefix "SevenZip"). */
#define QP_ARCHIVER_EXPORT __attribute__((visibility("default")))
typedef int (*TArcCommandFn)(void* Window, const char* const* Args, char* Output, uint32_t OutputSize);
typedef int (*TArcCheckArchiveFn)(const char* FileName, int Mode);
typedef int (*TArcCloseArchiveFn)(HARC Handle);
typedef int (*TArcExtractMemFn)(void* Window, const char* const* Args, void* Buffer, uint32_t BufferSize,
                                int64_t* Time, uint16_t* Attributes, uint32_t* WriteSize);
typedef int (*TArcFindFirstFn)(HARC Handle, const char* Wildcard, TArchiverMemberInfo* Info);
typedef int (*TArcFindNextFn)(HARC Handle, TArchiverMemberInfo* Info);
typedef int (*TArcKillOwnerWindowExFn)(void* Window);
typedef HARC (*TArcOpenArchiveFn)(void* Window, const char* FileName, uint32_t Mode);
typedef int (*TArcSetOwnerWindowExFn)(void* Window, TArchiverProgressProc Callback);
typedef int (*TArcGetFileTimeFn)(HARC Handle, TArchiverFileTime* Time);
typedef int (*TArcGetSizeFn)(HARC Handle, uint64_t* Size);
typedef int (*TArcGetArchiveTypeFn)(const char* FileName);
typedef int (*TArcSetEnumMembersProcFn)(TArchiverEnumMembersProc Callback, uint32_t Value);
typedef int (*TArcClearEnumMembersProcFn)(void);
/* Optional: the password the next listing uses (null or "" for none). */
typedef int (*TArcSetPasswordFn)(const char* Password);
/* Optional: 1 when the last listing failed at the program's password question (no password
 * given, or a wrong one), else 0. */
typedef int (*TArcPasswordWantedFn)(void);
/* Optional: the whole name of the member the last FindFirst/FindNext gave (the record's
 * FileName holds 512 bytes at most): copied zero-terminated when it fits into Size bytes.
 * Returns the name's length in bytes, -1 when there is no current member. */
typedef int (*TArcGetFileNameFn)(HARC Handle, char* Buffer, uint32_t Size);

#ifdef __cplusplus
}
#endif

#endif
