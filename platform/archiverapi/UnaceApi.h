/* The entries of the ACE reading library libunace.so, as the engine's ACE extractor binds
 * them. The library reads the headers itself (AceHeaders.h), runs the unace program on a copy
 * of the archive whose entries carry made-up names, in a private staging folder, and then
 * tells the caller about each entry through the callbacks, handing over the decoded bytes in
 * the progress state. Nothing named by the archive is ever created by the library or by
 * unace. Enciphered entries cannot be deciphered here. Both sides are ours, so the records
 * use the natural layout of this platform. */
#ifndef QP_UNACE_API_H
#define QP_UNACE_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Replies of the callbacks. */
enum { ACE_CALLBACK_RETURN_OK = 0, ACE_CALLBACK_RETURN_NO = 1, ACE_CALLBACK_RETURN_CANCEL = 2 };

/* Information codes. */
enum {
  ACE_CALLBACK_INFO_FILELISTCREATE = 281,    /* the list of entries is made; Operation says for what */
  ACE_CALLBACK_INFO_FILELISTCREATEEND = 282,
  ACE_CALLBACK_INFO_FILELISTADD = 320        /* one entry joined the list */
};

/* Request kinds and codes. */
enum { ACE_CALLBACK_TYPE_ARCHIVE = 1, ACE_CALLBACK_TYPE_FILE = 2 };
enum {
  ACE_CALLBACK_REQUEST_CHANGEVOLUME = 801,  /* Buffer holds the volume wanted; the reply may change it */
  ACE_CALLBACK_REQUEST_OVERWRITE = 832,
  ACE_CALLBACK_REQUEST_PASSWORD = 835
};

/* State kinds and codes. */
enum { ACE_STATE_ARCHIVE = 0, ACE_STATE_FILE = 1, ACE_STATE_PROGRESS = 2, ACE_STATE_CRCCHECK = 3 };
enum { ACE_CALLBACK_STATE_STARTFILE = 1040, ACE_CALLBACK_STATE_PROGRESS = 1056, ACE_CALLBACK_STATE_ENDFILE = 1072,
       ACE_CALLBACK_STATE_WORKING = 1088 };

/* Operations. */
enum { ACE_CALLBACK_OPERATION_LIST = 0, ACE_CALLBACK_OPERATION_TEST = 1, ACE_CALLBACK_OPERATION_EXTRACT = 3 };

/* Results of the entries. */
enum {
  ACE_ERROR_NOERROR = 0,
  ACE_ERROR_MEM = 1,
  ACE_ERROR_FILES = 2,      /* no entry matched */
  ACE_ERROR_FOUND = 3,      /* the archive or a volume is missing */
  ACE_ERROR_OPEN = 5,
  ACE_ERROR_READ = 6,
  ACE_ERROR_WRITE = 7,
  ACE_ERROR_CRC = 9,        /* at least one entry failed its check */
  ACE_ERROR_OTHER = 10,     /* the archive is damaged, or unace failed */
  ACE_ERROR_PROGRAM = 12,   /* the unace program could not be run */
  ACE_ERROR_USER = 255      /* stopped through a callback */
};

typedef struct tACEFileData {
  const char* SourceFileName; /* the stored name, "/" between folders */
  uint32_t Flags;             /* header flags: 0x4000 enciphered, 0x1000/0x2000 split */
  uint32_t CRC32;             /* as stored (the register, not inverted) */
  uint32_t Method;            /* the quality byte */
  uint64_t CompressedSize;
  uint64_t Size;
  uint32_t Time;              /* DOS date (high word) and time, local */
  uint32_t Attributes;
} tACEFileData;

typedef struct tACEArchiveData {
  const char* ArchiveName;
  uint32_t VolumeNumber;
  uint32_t Flags;
  uint32_t VersionExtract;
  uint32_t VersionCreated;
  uint32_t Host;
} tACEArchiveData;

typedef struct tACEInfoCallbackProcStruc {
  int Code;
  int Operation;
  tACEArchiveData* Archive;
} tACEInfoCallbackProcStruc;

typedef struct tACEErrorCallbackProcStruc {
  int Code;
  tACEArchiveData* Archive;
} tACEErrorCallbackProcStruc;

typedef struct tACERequestCallbackProcStruc {
  int Type;
  int Code;
  tACEArchiveData* Archive;
  tACEFileData* File;
  char* Buffer;          /* the volume name (801) or password (835), zero-terminated */
  uint32_t BufferSize;
  uint32_t VolumeNumber; /* 801: the volume wanted */
} tACERequestCallbackProcStruc;

typedef struct tACEStateCallbackProcStruc {
  int Type;
  int Code;
  int Operation;
  tACEArchiveData* Archive;
  tACEFileData* File;
  const uint8_t* Block;  /* progress: decoded bytes of the entry */
  uint32_t BlockSize;
  uint64_t Processed;    /* progress: bytes of the entry so far */
  int CRCOk;             /* CRC state: the entry's bytes match its stored check and size */
  int Encrypted;         /* CRC state: nothing was decoded because the entry is enciphered */
} tACEStateCallbackProcStruc;

typedef int (*tACEInfoCallbackProc)(tACEInfoCallbackProcStruc* Info);
typedef int (*tACEErrorCallbackProc)(tACEErrorCallbackProcStruc* Error);
typedef int (*tACERequestCallbackProc)(tACERequestCallbackProcStruc* Request);
typedef int (*tACEStateCallbackProc)(tACEStateCallbackProcStruc* State);

typedef struct tACEInitDllStruc {
  void* Context;
  uint32_t MaxArchiveTestBytes;
  uint32_t MaxFileBufSize;
  char* CommentBuf;
  uint32_t CommentBufSize;
  uint32_t CommentState;
  char TempDir[256];     /* where the staging folder is made */
  tACEInfoCallbackProc InfoCallbackProc;
  tACEErrorCallbackProc ErrorCallbackProc;
  tACERequestCallbackProc RequestCallbackProc;
  tACEStateCallbackProc StateCallbackProc;
} tACEInitDllStruc;

typedef struct tACEFilesStruc {
  const char* SourceDir;     /* not used */
  const char* FileList;      /* masks separated by CR; "*" for every entry */
  const char* ExcludeList;   /* masks separated by CR */
  int FullMatch;
} tACEFilesStruc;

typedef struct tACEListStruc {
  tACEFilesStruc Files;
} tACEListStruc;

typedef struct tACETestStruc {
  tACEFilesStruc Files;
  char DecryptPassword[256];
} tACETestStruc;

typedef struct tACEExtractStruc {
  tACEFilesStruc Files;
  char DestinationDir[256]; /* not written by the library: the caller writes what it is handed */
  int ExcludePath;
  char DecryptPassword[256];
} tACEExtractStruc;

typedef struct tACEReadArchiveDataStruc {
  tACEArchiveData* ArchiveData;
} tACEReadArchiveDataStruc;

#define QP_UNACE_EXPORT __attribute__((visibility("default")))
typedef int (*TACEInitDllFn)(tACEInitDllStruc* Init);
typedef int (*TACEReadArchiveDataFn)(const char* ArchiveName, tACEReadArchiveDataStruc* Data);
typedef int (*TACEListFn)(const char* ArchiveName, tACEListStruc* List);
typedef int (*TACETestFn)(const char* ArchiveName, tACETestStruc* Test);
typedef int (*TACEExtractFn)(const char* ArchiveName, tACEExtractStruc* Extract);

#ifdef __cplusplus
}
#endif

#endif
