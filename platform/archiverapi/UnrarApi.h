/* The entries of the RAR reading library libunrar.so, as the engine's RAR extractor binds
 * them. Headers are read by the library itself (RAR 4 and RAR 5, volumes followed through the
 * callback); the data is decoded by libarchive, which cannot decipher: encrypted data is
 * reported with RAR_ENCRYPTED_DATA and never delivered. Both sides are ours, so the records
 * use the natural layout of this platform. */
#ifndef QP_UNRAR_API_H
#define QP_UNRAR_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Open modes. */
enum { RAR_OM_EXTRACT = 1, RAR_OM_LIST = 2 };
/* Operations of RARProcessFile. */
enum { RAR_SKIP = 0, RAR_TEST = 1, RAR_EXTRACT = 2 };
/* Callback messages. */
enum { UCM_CHANGEVOLUME = 0, UCM_PROCESSDATA = 1, UCM_NEEDPASSWORD = 2 };
/* Modes of UCM_CHANGEVOLUME: the volume is missing / it exists and is about to be used. */
enum { RAR_VOL_ASK = 0, RAR_VOL_NOTIFY = 1 };

/* Result codes. */
enum {
  RAR_SUCCESS = 0,
  RAR_END_ARCHIVE = 10,
  RAR_NO_MEMORY = 11,
  RAR_BAD_DATA = 12,
  RAR_BAD_ARCHIVE = 13,
  RAR_UNKNOWN_FORMAT = 14,
  RAR_EOPEN = 15,
  RAR_ECREATE = 16,
  RAR_ECLOSE = 17,
  RAR_EREAD = 18,
  RAR_EWRITE = 19,
  RAR_BROKEN_CHAIN = 21,
  RAR_MISSING_PASSWORD = 22,
  RAR_ENCRYPTED_DATA = 30, /* the data (or the headers) are enciphered and cannot be deciphered here */
  RAR_STOPPED = 31         /* the callback asked to stop */
};

/* Header flags. */
enum {
  RHDF_SPLITBEFORE = 0x01,
  RHDF_SPLITAFTER = 0x02,
  RHDF_ENCRYPTED = 0x04,
  RHDF_SOLID = 0x10,
  RHDF_DIRECTORY = 0x20
};

/* Kinds of redirection (links); the target travels as the entry's data. */
enum { RAR_REDIR_NONE = 0, RAR_REDIR_UNIXSYMLINK = 1, RAR_REDIR_WINSYMLINK = 2, RAR_REDIR_JUNCTION = 3,
       RAR_REDIR_HARDLINK = 4, RAR_REDIR_FILECOPY = 5 };

typedef int (*UNRARCALLBACK)(unsigned int Msg, intptr_t UserData, intptr_t P1, intptr_t P2);

typedef struct RAROpenArchiveDataEx {
  const char* ArcName;
  unsigned int OpenMode;
  unsigned int OpenResult;
  char* CmtBuf;
  unsigned int CmtBufSize;
  unsigned int CmtSize;
  unsigned int CmtState; /* 0 no comment, 1 read */
  unsigned int Flags;    /* 0x01 volume, 0x02 comment, 0x08 solid, 0x80 headers enciphered, 0x100 first volume */
} RAROpenArchiveDataEx;

typedef struct RARHeaderDataEx {
  char ArcName[1024];  /* the volume that holds this header */
  char FileName[1024]; /* UTF-8, "/" between folders */
  unsigned int Flags;
  unsigned int PackSize;
  unsigned int PackSizeHigh;
  unsigned int UnpSize;
  unsigned int UnpSizeHigh;
  unsigned int HostOS; /* 0 MS-DOS, 1 OS/2, 2 Windows, 3 Unix, 4 Mac OS, 5 BeOS */
  unsigned int FileCRC;
  unsigned int FileTime; /* DOS date (high word) and time, local */
  unsigned int UnpVer;
  unsigned int Method;   /* '0' stored .. '5' best */
  unsigned int FileAttr; /* DOS attributes, or the Unix mode for host 3 */
  unsigned int RedirType;
  unsigned int CrcKnown; /* 0 when the header stores no CRC-32 (a RAR 5 hash instead) */
  int64_t MTime;         /* Unix seconds; 0 when unknown */
} RARHeaderDataEx;

typedef uintptr_t HRARARC;

#define QP_UNRAR_EXPORT __attribute__((visibility("default")))
typedef HRARARC (*TRAROpenArchiveExFn)(RAROpenArchiveDataEx* Data);
typedef int (*TRARCloseArchiveFn)(HRARARC Handle);
typedef int (*TRARReadHeaderExFn)(HRARARC Handle, RARHeaderDataEx* Header);
typedef int (*TRARProcessFileFn)(HRARARC Handle, int Operation, const char* DestPath, const char* DestName);
typedef void (*TRARSetCallbackFn)(HRARARC Handle, UNRARCALLBACK Callback, intptr_t UserData);

#ifdef __cplusplus
}
#endif

#endif
