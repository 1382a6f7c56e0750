/* The cabinet layer (libcabinet.so): a decompression interface that walks a cabinet file by
 * file and hands every decompressed block to its caller (read through libmspack), and a
 * compression interface that builds a cabinet from files with stored, MSZIP or LZX folders.
 * Every file the layer opens, reads, writes, seeks, closes or deletes goes through the
 * caller's file operations, so the caller decides what a name means (a cabinet inside an
 * executable, a temporary archive, an output that is only checked).
 *
 * The engine loads the layer by absolute path from the program folder and binds the entry
 * points by name; the TCabFDI* and TCabFCI* types are their signatures. Nothing in here may
 * throw: every failure is a result code in the caller's error record. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Open flags of the file operations. */
enum {
  CAB_OPEN_READ = 0x0000,
  CAB_OPEN_WRITE = 0x0001,
  CAB_OPEN_READWRITE = 0x0002,
  CAB_OPEN_CREATE = 0x0100,
  CAB_OPEN_EXCLUSIVE = 0x0400,
  CAB_OPEN_BINARY = 0x8000
};
/* Seek origins. */
enum { CAB_SEEK_SET = 0, CAB_SEEK_CUR = 1, CAB_SEEK_END = 2 };

/* Error codes of the error record. */
enum {
  CAB_ERR_NONE = 0,
  CAB_ERR_OPEN = 1,            /* a file could not be opened */
  CAB_ERR_NOT_CABINET = 2,     /* no cabinet at that place */
  CAB_ERR_READ = 3,            /* a read or seek failed */
  CAB_ERR_CORRUPT = 4,         /* damaged data or records */
  CAB_ERR_MEMORY = 5,
  CAB_ERR_COMPRESSION = 6,     /* a compression type this layer does not read or write */
  CAB_ERR_WRITE = 8,           /* the output or a temporary file could not be written */
  CAB_ERR_WRONG_CABINET = 10,  /* the next cabinet does not continue this one */
  CAB_ERR_USER_ABORT = 11,
  CAB_ERR_TOO_LARGE = 12       /* a file or cabinet beyond the format's 32-bit sizes */
};

typedef struct TCabErrorRecord {
  int Oper;   /* error code (CAB_ERR_*) */
  int Type;   /* errno of a failed file operation, or the library's own code */
  int Error;  /* nonzero when the last call failed */
} TCabErrorRecord;

/* The caller's memory and file operations. Handles are positive; -1 is a failed open.
 * Read and Write return the bytes moved and set *Err (0 when exactly Count moved); Seek
 * returns the new position (-1 on failure); Close and Delete return 0. */
typedef struct TCabFileOps {
  void* (*Alloc)(uint32_t Size);
  void (*Free)(void* Block);
  intptr_t (*Open)(const char* Name, int Flags, int Mode, int* Err, void* User);
  uint32_t (*Read)(intptr_t Handle, void* Buffer, uint32_t Count, int* Err, void* User);
  uint32_t (*Write)(intptr_t Handle, const void* Buffer, uint32_t Count, int* Err, void* User);
  int (*Close)(intptr_t Handle, int* Err, void* User);
  int64_t (*Seek)(intptr_t Handle, int64_t Distance, int Origin, int* Err, void* User);
  int (*Delete)(const char* Name, int* Err, void* User);
} TCabFileOps;

/* ---- decompression ---------------------------------------------------------------------- */

typedef struct TCabInfo {
  uint32_t CabinetSize;
  uint16_t FolderCount;
  uint16_t FileCount;
  uint16_t SetId;
  uint16_t CabinetIndex;
  int HasReserve;
  int HasPrev;
  int HasNext;
} TCabInfo;

/* Notification kinds. */
enum {
  CAB_NOTE_CABINET_INFO = 0, /* Name1 next cabinet, Name2 next disk, Name3 this cabinet's folder */
  CAB_NOTE_PARTIAL_FILE = 1, /* a file that began in an earlier cabinet (skipped here) */
  CAB_NOTE_COPY_FILE = 2,    /* return 0 to skip, -1 to abort, else the output handle */
  CAB_NOTE_CLOSE_FILE = 3,   /* Handle done; Error nonzero when its data was damaged */
  CAB_NOTE_NEXT_CABINET = 4  /* Name1 next cabinet, Name2 its disk, Path (writable) its folder */
};

typedef struct TCabNotification {
  int32_t Size;        /* of the file */
  const char* Name1;
  const char* Name2;
  const char* Name3;
  void* User;
  intptr_t Handle;
  uint16_t Date;
  uint16_t Time;
  uint16_t Attributes;
  uint16_t SetId;
  uint16_t CabinetIndex;
  uint16_t FolderIndex;
  int Error;           /* CAB_ERR_* of the file just closed */
  /* Next cabinet: the caller may replace the folder and the name (each at most 255 bytes). */
  char Path[256];
  char Name[256];
} TCabNotification;

typedef intptr_t (*TCabNotify)(int Kind, TCabNotification* Note);

/* A context over the caller's operations; 0 when it cannot be made (Err says why). */
typedef void* (*TCabFDICreate)(const TCabFileOps* Ops, int CpuType, TCabErrorRecord* Err, void* User);
/* Whether the open file Handle holds a cabinet at its current position. */
typedef int (*TCabFDIIsCabinet)(void* Context, intptr_t Handle, TCabInfo* Info);
/* Walks the cabinet Path + Name: its information, then every file that begins in it; the
 * cabinets that follow are asked for through CAB_NOTE_NEXT_CABINET when a file runs on.
 * Cabinets opened for one call stay known to the context, so that a set is read by calling
 * this once per cabinet. Nonzero when the walk finished. */
typedef int (*TCabFDICopy)(void* Context, const char* Name, const char* Path, int Flags, TCabNotify Notify,
                           void* User);
typedef int (*TCabFDIDestroy)(void* Context);

/* ---- compression ------------------------------------------------------------------------ */

/* The cabinet record (802 bytes, the layout the caller fills). */
#pragma pack(push, 1)
typedef struct TCabParameters {
  uint32_t MaxCabinetSize;
  uint32_t FolderThreshold;
  uint32_t HeaderReserve;
  uint32_t FolderReserve;
  uint32_t DataReserve;
  int32_t CabinetNumber;
  int32_t DiskNumber;
  int32_t FailOnIncompressible;
  uint16_t SetId;
  char DiskName[256];
  char CabinetName[256];
  char CabinetPath[256];
} TCabParameters;
#pragma pack(pop)

/* A file was placed in the cabinet being built. */
typedef int (*TCabFilePlaced)(TCabParameters* Params, const char* Name, int32_t Size, int Continuation,
                              void* User);
/* A name for a temporary file (the layer creates it through Open); nonzero when it fits. */
typedef int (*TCabGetTempFile)(char* Buffer, int Size, void* User);
/* The cabinet after the one of Params; nonzero to go on. */
typedef int (*TCabGetNextCabinet)(TCabParameters* Params, uint32_t PreviousSize, void* User);
/* Progress: kind 0 a block of the file was compressed (Count1 packed, Count2 unpacked bytes),
 * 1 a folder was finished, 2 the cabinet is being written; -1 aborts. */
typedef intptr_t (*TCabStatus)(unsigned Kind, uint32_t Count1, uint32_t Count2, void* User);
/* Opens a source file for reading and gives its DOS date, time and attributes. */
typedef intptr_t (*TCabGetOpenInfo)(const char* Name, uint16_t* Date, uint16_t* Time, uint16_t* Attributes,
                                    int* Err, void* User);

typedef void* (*TCabFCICreate)(TCabErrorRecord* Err, TCabFilePlaced FilePlaced, const TCabFileOps* Ops,
                               TCabGetTempFile GetTempFile, TCabParameters* Params, void* User);
/* Adds the file Source under the stored name Name ("\" separated) with the compression type
 * (method in bits 0-3: 0 stored, 1 MSZIP, 3 LZX with the window bits in bits 8-12; Quantum
 * is not written). A different type than the current folder's starts a new folder. */
typedef int (*TCabFCIAddFile)(void* Context, const char* Source, const char* Name, int Execute,
                              TCabGetNextCabinet GetNextCabinet, TCabStatus Status, TCabGetOpenInfo GetOpenInfo,
                              uint16_t CompressionType);
typedef int (*TCabFCIFlushCabinet)(void* Context, int GetNextCabinet, TCabGetNextCabinet GetNext, TCabStatus Status);
typedef int (*TCabFCIFlushFolder)(void* Context, TCabGetNextCabinet GetNext, TCabStatus Status);
typedef int (*TCabFCIDestroy)(void* Context);

#ifdef __cplusplus
}
#endif
