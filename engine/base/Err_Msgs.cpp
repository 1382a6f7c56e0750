/*
 * Turns the engine's numeric message ids into English texts. The texts sit in one constant table
 * ordered by id, which Find searches by halving; both public functions go through Find, and so
 * does the exception class in the header when it is built from an id. A check at compile time
 * guards the order the search depends on. Nothing here changes at run time, so lookups from
 * several threads need no lock. An id without a row is not an error: it yields the unknown-error
 * text.
 */
#include "engine/base/Err_Msgs.h"

#include <algorithm>
#include <iterator>

namespace {
// One row of the table. It is a plain aggregate of a number and a pointer to a string literal,
// which lets the whole table be a compile-time constant.
struct TMessage {
  // The search key. It must be unique, and numbers may be skipped: 25104 is followed directly by
  // 25106.
  int Id;
  // Points to a literal, which lives as long as the program, so nothing has to free it.
  const char* Text;
};

// Sorted by id.
constexpr TMessage kMessages[] = {
    {ERR_64_BIT_HEADER, "64 bit header"},
    {ERR_32_BIT_HEADER, "32 bit header"},
    {ERR_LOADING_ACE_LIBRARY, "Error loading unacev2.dll..."},
    {ERR_READING_FILE_LIST, "Unable to read archive file list"},
    {ERR_FILE_IS_READ_ONLY, "File is read-only"},
    {ERR_FILE_IS_HIDDEN, "File is hidden"},
    {ERR_FILE_IS_SYSFILE, "File is a SysFile"},
    {ERR_FILE_IS_DIRECTORY, "File is a directory"},
    {ERR_FILE_IS_VOLUMEID, "File is a VolumeID"},
    {ERR_INVALID_FILE_ATTRIBUTE, "Invalid file attribute"},
    {ERR_BAD_FILE_HEADER, "Bad file header"},
    {ERR_BAD_LOCAL_OFFSET, "Bad offset to local header"},
    {ERR_BAD_BLOCK, "Bad block"},
    {ERR_BAD_HUFFMAN_CODE, "Bad Huffman code"},
    {ERR_INVALID_CODE, "Invalid code encountered"},
    {ERR_INVALID_COMMENT_HEADER, "Invalid comment header"},
    {ERR_NO_BEGIN_LINE, "No BEGIN line"},
    {ERR_INCORRECT_NUMBER_OF_BITS, "Incorrect number of bits"},
    {ERR_BROKEN_VOLUME_CHAIN, "Broken multi-volume chain"},
    {ERR_WRITING_FILE, "Error writing to file"},
    {ERR_UNSUPPORTED_ATTR_OVERWRITE, "Unsupported file attrib for overwrite"},
    {ERR_CABINET_RESERVE_DIFFERS, "Cabinets in the set do not have the same reserved space"},
    {ERR_CLOSING_FILE, "Error closing file"},
    {ERR_INCOMPLETE_CODE_SET, "Incomplete code set"},
    {ERR_INVALID_COMMANDLINE, "Invalid commandline param(s)"},
    {ERR_CORRUPT_INPUT, "Corrupt input"},
    {ERR_CREATING_DIR, "Error creating dir"},
    {ERR_CRC_CHECK, "File fails CRC check"},
    {ERR_INVALID_DECODE_TREE, "File contains invalid decode tree"},
    {ERR_DECOMPRESSION, "Decompression error"},
    {ERR_WRITING_DISK_LABEL, "Error writing spanned-disk label"},
    {ERR_NO_LABEL_NOR_SERIAL, "Disks contains neither label nor serial numbers to compare"},
    {ERR_NOT_ENOUGH_SPACE, "Not enough disk space"},
    {ERR_UNABLE_TO_CREATE_DIR, "Unable to create directory"},
    {ERR_INVALID_DIRECTORY, "Invalid directory"},
    {ERR_INVALID_DIRECTORY_DEFAULTING, "Invalid directory... defaulting to current"},
    {ERR_DISK_FULL, "Disk full"},
    {ERR_NOT_ACCESSIBLE, "is not accessible"},
    {ERR_DIRECTORY_WRITE_PROTECTED, "directory is write protected"},
    {ERR_DISK_WRITE_PROTECTED, "disk is write protected"},
    {ERR_EOF_NOT_FOUND, "EOF not found"},
    {ERR_UNEXPECTED_END_OF_FILE, "Unexpected end of file"},
    {ERR_UNEXPECTED_END_OF_LINE, "Unexpected end of line"},
    {ERR_EOL_NOT_FOUND, "EOL not found"},
    {ERR_EOF_NOT_FOUND_2, "EOF not found"},
    {ERR_DELETING_FILES, "Error deleting file(s)"},
    {ERR_COMMAND_EXEC_FAILED, "Command exec failed"},
    {ERR_SAME_INPUT_OUTPUT, "Same input and output file-names"},
    {ERR_FILE_NOT_FOUND, "File not found"},
    {ERR_FILE_SIZE_DIFFERENT, "File size different"},
    {ERR_FILE_SIZE_EXCEEDS_OS, "FileSize exceeds OS's support"},
    {ERR_UNKNOWN_FLAGS, "Warning, unknown flags"},
    {ERR_FLAT_SCROLLBAR, "Flat ScrollBar requires COMCTL32.dll version 4.71 or above."},
    {ERR_OPENING_FILE, "Error opening file"},
    {ERR_READING_FILE, "Error reading file or unexpected end of file"},
    {ERR_CREATING_FILE, "Error creating file"},
    {ERR_HEADER_CRC, "Header CRC error"},
    {ERR_HEADER_ID, "Header ID error"},
    {ERR_UNEXPECTED_LINE_BREAK, "Unexpected line break"},
    {ERR_LINE_BEFORE_BEGIN, "Line found before 'BEGIN'"},
    {ERR_SKIPPED_ILLEGAL_CHAR, "Skipped illegal char"},
    {ERR_INDEX_OUT_OF_BOUNDS, "Index out of bounds"},
    {ERR_UNSUPPORTED_OPERATION, "Invalid or unsupported archive type for this operation"},
    {ERR_INVALID_FILE_NAME, "Invalid file name"},
    {ERR_INVALID_SEND_BITS_LENGTH, "Invalid length in send_bits"},
    {ERR_INCONSISTENT_BIT_COUNTS, "Inconsistent bit counts - gencodes"},
    {ERR_BAD_LENGTHS, "Bad lengths"},
    {ERR_INCONSISTENT_LOCAL_HEADER, "Inconsistant local header"},
    {ERR_INSUFFICIENT_LOOKAHEAD, "Insufficient lookahead"},
    {ERR_MAX_VOLUMES, "Maximum volumes 999"},
    {ERR_OUT_OF_MEMORY, "Out of memory"},
    {ERR_OUT_OF_MEMORY_STREAM, "Out of memory while expanding memory stream"},
    {ERR_UNINITIALIZED_MEMORY_STREAM, "Uninitialized TMemoryStream object"},
    {ERR_MAX_FILE_SIZE, "Max file size exceeded"},
    {ERR_UNINITIALIZED_FILE_STREAM, "Uninitialized TFileStream object"},
    {ERR_HEADER_NOT_FOUND, "Header not found. File may be corrupt"},
    {ERR_RAR_LIBRARY_NOT_FOUND, "vovUnrar[].dll not found"},
    {ERR_CABINET_LIBRARY_NOT_FOUND, "vovCabinet.dll not found"},
    {ERR_ACE_LIBRARY_NOT_FOUND, "vovAce.dll or vovUnace[].dll not found"},
    {ERR_SQX_LIBRARY_NOT_FOUND, "vovSqx[].dll not found"},
    {ERR_MULTI_PART_GZIP, "Multi-Part GZIP files not supported"},
    {ERR_TOO_MANY_NESTED_DIRS, "Too many nested dirs"},
    {ERR_NOTHING_TO_DECODE, "Nothing to decode"},
    {ERR_PASSWORD_NOT_ASSIGNED, "Password not assigned"},
    {ERR_PASSWORD_WITHOUT_METHOD, "Password, but no encryption method"},
    {ERR_NOTHING_TO_DO, "Nothing to do"},
    {ERR_ACCESS_PERMISSIONS, "Access permissions"},
    {ERR_REGISTRY_PERMISSIONS, "Registry permissions denied"},
    {ERR_REQUIRED_EVENT, "Required event not assigned"},
    {ERR_REQUIRED_PROPERTY, "Required property not assigned"},
    {ERR_OPEN_QUOTE, "Open quote, but no close quote"},
    {ERR_OPEN_PARENTHESIS, "Open paran, but no close paran"},
    {ERR_PASSWORD_PROTECTED, "Password protected"},
    {ERR_SEEK, "Seek error"},
    {ERR_AMBIGUOUS_DECODE_TREE, "Ambiguous Shannon-Fano decode tree encountered"},
    {ERR_NO_DESKTOP_FOLDER, "No desktop folder"},
    {ERR_SPECIAL_FOLDER, "Error getting SHGetSpecialFolderLocation"},
    {ERR_SHELL_ALLOCATOR, "Error getting Shell memory allocator"},
    {ERR_SIZE_TOO_SMALL, "Size to small"},
    {ERR_FILE_SIZE_NOT_SUPPORTED, "FileSize not support for this format"},
    {ERR_ILLEGAL_SEARCH_TEXT, "Illegal text for search mode"},
    {ERR_STACK_OVERFLOW, "Stack overflow"},
    {ERR_STREAM_READ_WRITE, "Stream read/write error"},
    {ERR_STREAMING_NOT_SUPPORTED, "Streaming not supported with this archive type"},
    {ERR_NO_HIGH_PERFORMANCE_TIMER, "Hardware does not support high performance timing"},
    {ERR_UNSUPPORTED_METHOD, "Unsupported compression method"},
    {ERR_UNSUPPORTED_ENCRYPTION, "Unsupported password encryption"},
    {ERR_UNKNOWN_FILE_TYPE, "Unknown file type"},
    {ERR_UNSUPPORTED_VERSION, "Unsupported version"},
    {ERR_UPDATING_ARCHIVE, "Error updating archive"},
    {ERR_UNKNOWN, "Unknown error"},
    {ERR_VERSION, "Version error"},
    {ERR_USER_CANCELED, "User canceled"},
    {ERR_VOLUME_OUT_OF_SEQUENCE, "Volume is out of sequence"},
    {ERR_REQUIRES_WIN32_API, "Requires Win32 api"},
    {MSG_ARCHIVE_FILTER,
     "ALL Archives |*.ace;*.arc;*.arj;*.bh;*.bz;*.bz2;*.cab;*.enc;*.gz;*.ha;*.jar;*.lha;*.lzh;*.mbf;*.mim;*.pak;"
     "*.pk3;*.pk_;*.rar;*.sqx;*.tar;*.tbz;*.tgz;*.uue;*.uu;*.war;*.xxe;*.z;*.zap;*.zip;*.zipx;*.zoo;*.vov"},
    {ERR_INVALID_PASSWORD, "Invalid password"},
    {ERR_PASSWORD_FAILED, "Password failed"},
    {ERR_NOTHING_TO_DO_ARCHIVE, "Nothing to do"},
};

// Compares each row with the one before it, so the loop starts at 1. Equal ids fail as well as
// falling ones: 25103, 25104, 25106 passes, while 25104 twice or 25106 before 25104 does not.
constexpr bool SortedById() {
  for (std::size_t i = 1; i < std::size(kMessages); ++i)
    if (kMessages[i - 1].Id >= kMessages[i].Id) return false;
  return true;
}
// A row put in the wrong place stops the build here. Without this check the halving search could
// walk past a row that exists, and its message would quietly turn into the unknown-error text. A
// constant that has no row at all is not noticed by this check.
static_assert(SortedById(), "the message table is searched by halving");

// Returns a pointer into the static table, or null when no row has exactly this id. The caller
// must not free it and may keep it.
const TMessage* Find(int Id) {
  // lower_bound finds the first row whose id is not below Id; with a little over a hundred rows
  // that takes about seven comparisons. It passes the row first and the sought id second, which is
  // why the two parameters of the comparison differ in type.
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), Id,
                             [](const TMessage& m, int id) { return m.Id < id; });
  // The end test has to come first, since an id above the last row gives the end position, which
  // must not be read. The equality test catches gaps: 25105 lands on the row of 25106 and so gives
  // null.
  return (it != std::end(kMessages) && it->Id == Id) ? it : nullptr;
}
}  // namespace

// Tells a real text from the fallback: 25105 gives false here although LoadEngineMessage returns
// "Unknown error" for it, while ERR_UNKNOWN itself gives true.
bool HasEngineMessage(int Id) { return Find(Id) != nullptr; }

std::string LoadEngineMessage(int Id) {
  const TMessage* m = Find(Id);
  // This second search succeeds because the table has a row for ERR_UNKNOWN. That row must stay,
  // as the result is used below without another null check.
  if (!m) m = Find(ERR_UNKNOWN);
  // The literal is copied into a new string that belongs to the caller.
  return m->Text;
}
