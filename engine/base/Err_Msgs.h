// Message ids of the engine and their English texts, and the engine's exception class.
// The ids are an interface: handlers of OnError compare against them. Code names every id by
// its constant here, never by its number.
#pragma once

#include <stdexcept>
#include <string>

// Each constant from here to the end has a row in the table of Err_Msgs.cpp. A new one needs its
// row too, placed by number; without it the code still compiles, but the id gives the
// unknown-error text.
inline constexpr int ERR_64_BIT_HEADER = 25101;
inline constexpr int ERR_32_BIT_HEADER = 25102;
inline constexpr int ERR_LOADING_ACE_LIBRARY = 25103;
inline constexpr int ERR_READING_FILE_LIST = 25104;
// The numbers have gaps, here 25105. A skipped number has no row, so asking for its text gives
// "Unknown error".
inline constexpr int ERR_FILE_IS_READ_ONLY = 25106;
inline constexpr int ERR_FILE_IS_HIDDEN = 25107;
inline constexpr int ERR_FILE_IS_SYSFILE = 25108;
inline constexpr int ERR_FILE_IS_DIRECTORY = 25110;
inline constexpr int ERR_FILE_IS_VOLUMEID = 25112;
inline constexpr int ERR_INVALID_FILE_ATTRIBUTE = 25113;
inline constexpr int ERR_BAD_FILE_HEADER = 25114;
inline constexpr int ERR_BAD_LOCAL_OFFSET = 25115;
inline constexpr int ERR_BAD_BLOCK = 25116;
inline constexpr int ERR_BAD_HUFFMAN_CODE = 25120;
inline constexpr int ERR_INVALID_CODE = 25121;
inline constexpr int ERR_INVALID_COMMENT_HEADER = 25122;
inline constexpr int ERR_NO_BEGIN_LINE = 25123;
inline constexpr int ERR_INCORRECT_NUMBER_OF_BITS = 25134;
inline constexpr int ERR_BROKEN_VOLUME_CHAIN = 25135;
inline constexpr int ERR_WRITING_FILE = 25136;
inline constexpr int ERR_UNSUPPORTED_ATTR_OVERWRITE = 25137;
inline constexpr int ERR_CABINET_RESERVE_DIFFERS = 25140;
inline constexpr int ERR_CLOSING_FILE = 25142;
inline constexpr int ERR_INCOMPLETE_CODE_SET = 25144;
inline constexpr int ERR_INVALID_COMMANDLINE = 25145;
inline constexpr int ERR_CORRUPT_INPUT = 25146;
// Close in meaning to ERR_UNABLE_TO_CREATE_DIR (25157), but a separate id with its own wording, so
// a handler interested in failed folder creation has to compare against both.
inline constexpr int ERR_CREATING_DIR = 25150;
// Concerns the file's data; a checksum failure in a header has its own id, ERR_HEADER_CRC.
inline constexpr int ERR_CRC_CHECK = 25151;
inline constexpr int ERR_INVALID_DECODE_TREE = 25152;
inline constexpr int ERR_DECOMPRESSION = 25153;
inline constexpr int ERR_WRITING_DISK_LABEL = 25154;
inline constexpr int ERR_NO_LABEL_NOR_SERIAL = 25155;
inline constexpr int ERR_NOT_ENOUGH_SPACE = 25156;
inline constexpr int ERR_UNABLE_TO_CREATE_DIR = 25157;
inline constexpr int ERR_INVALID_DIRECTORY = 25158;
inline constexpr int ERR_INVALID_DIRECTORY_DEFAULTING = 25159;
inline constexpr int ERR_DISK_FULL = 25160;
// The text is the fragment "is not accessible", which makes a full sentence only after a name;
// nothing here adds one.
inline constexpr int ERR_NOT_ACCESSIBLE = 25170;
inline constexpr int ERR_DIRECTORY_WRITE_PROTECTED = 25171;
inline constexpr int ERR_DISK_WRITE_PROTECTED = 25172;
inline constexpr int ERR_EOF_NOT_FOUND = 25173;
inline constexpr int ERR_UNEXPECTED_END_OF_FILE = 25176;
inline constexpr int ERR_UNEXPECTED_END_OF_LINE = 25177;
inline constexpr int ERR_EOL_NOT_FOUND = 25178;
// Has the same text as ERR_EOF_NOT_FOUND, "EOF not found", so only the number tells the two apart.
inline constexpr int ERR_EOF_NOT_FOUND_2 = 25179;
inline constexpr int ERR_DELETING_FILES = 25180;
inline constexpr int ERR_COMMAND_EXEC_FAILED = 25190;
inline constexpr int ERR_SAME_INPUT_OUTPUT = 25191;
inline constexpr int ERR_FILE_NOT_FOUND = 25192;
inline constexpr int ERR_FILE_SIZE_DIFFERENT = 25193;
inline constexpr int ERR_FILE_SIZE_EXCEEDS_OS = 25194;
inline constexpr int ERR_UNKNOWN_FLAGS = 25230;
inline constexpr int ERR_FLAT_SCROLLBAR = 25232;
inline constexpr int ERR_OPENING_FILE = 25235;
// The text covers both a failed read and a file that ends too early, although
// ERR_UNEXPECTED_END_OF_FILE exists for the second case alone.
inline constexpr int ERR_READING_FILE = 25236;
inline constexpr int ERR_CREATING_FILE = 25237;
inline constexpr int ERR_HEADER_CRC = 25238;
inline constexpr int ERR_HEADER_ID = 25239;
inline constexpr int ERR_UNEXPECTED_LINE_BREAK = 25240;
inline constexpr int ERR_LINE_BEFORE_BEGIN = 25241;
inline constexpr int ERR_SKIPPED_ILLEGAL_CHAR = 25242;
inline constexpr int ERR_INDEX_OUT_OF_BOUNDS = 25243;
inline constexpr int ERR_UNSUPPORTED_OPERATION = 25244;
inline constexpr int ERR_INVALID_FILE_NAME = 25245;
inline constexpr int ERR_INVALID_SEND_BITS_LENGTH = 25246;
inline constexpr int ERR_INCONSISTENT_BIT_COUNTS = 25247;
inline constexpr int ERR_BAD_LENGTHS = 25248;
inline constexpr int ERR_INCONSISTENT_LOCAL_HEADER = 25249;
inline constexpr int ERR_INSUFFICIENT_LOOKAHEAD = 25250;
// The limit of 999 appears only in the text; the value of this constant is a message id like the
// others and must not be used as a count.
inline constexpr int ERR_MAX_VOLUMES = 25251;
inline constexpr int ERR_OUT_OF_MEMORY = 25253;
inline constexpr int ERR_OUT_OF_MEMORY_STREAM = 25254;
inline constexpr int ERR_UNINITIALIZED_MEMORY_STREAM = 25255;
inline constexpr int ERR_MAX_FILE_SIZE = 25256;
inline constexpr int ERR_UNINITIALIZED_FILE_STREAM = 25258;
inline constexpr int ERR_HEADER_NOT_FOUND = 25259;
// The "[]" in this text and in those of the ACE and SQX ids is returned literally; the lookup
// fills nothing in.
inline constexpr int ERR_RAR_LIBRARY_NOT_FOUND = 25260;
inline constexpr int ERR_CABINET_LIBRARY_NOT_FOUND = 25261;
inline constexpr int ERR_ACE_LIBRARY_NOT_FOUND = 25262;
inline constexpr int ERR_SQX_LIBRARY_NOT_FOUND = 25263;
inline constexpr int ERR_MULTI_PART_GZIP = 25265;
inline constexpr int ERR_TOO_MANY_NESTED_DIRS = 25266;
inline constexpr int ERR_NOTHING_TO_DECODE = 25267;
inline constexpr int ERR_PASSWORD_NOT_ASSIGNED = 25268;
inline constexpr int ERR_PASSWORD_WITHOUT_METHOD = 25270;
inline constexpr int ERR_NOTHING_TO_DO = 25272;
inline constexpr int ERR_ACCESS_PERMISSIONS = 25274;
inline constexpr int ERR_REGISTRY_PERMISSIONS = 25275;
inline constexpr int ERR_REQUIRED_EVENT = 25277;
inline constexpr int ERR_REQUIRED_PROPERTY = 25278;
inline constexpr int ERR_OPEN_QUOTE = 25280;
inline constexpr int ERR_OPEN_PARENTHESIS = 25281;
inline constexpr int ERR_PASSWORD_PROTECTED = 25290;
inline constexpr int ERR_SEEK = 25293;
inline constexpr int ERR_AMBIGUOUS_DECODE_TREE = 25294;
inline constexpr int ERR_NO_DESKTOP_FOLDER = 25295;
inline constexpr int ERR_SPECIAL_FOLDER = 25296;
inline constexpr int ERR_SHELL_ALLOCATOR = 25297;
inline constexpr int ERR_SIZE_TOO_SMALL = 25298;
inline constexpr int ERR_FILE_SIZE_NOT_SUPPORTED = 25299;
inline constexpr int ERR_ILLEGAL_SEARCH_TEXT = 25303;
inline constexpr int ERR_STACK_OVERFLOW = 25305;
inline constexpr int ERR_STREAM_READ_WRITE = 25310;
inline constexpr int ERR_STREAMING_NOT_SUPPORTED = 25324;
inline constexpr int ERR_NO_HIGH_PERFORMANCE_TIMER = 25325;
inline constexpr int ERR_UNSUPPORTED_METHOD = 25326;
inline constexpr int ERR_UNSUPPORTED_ENCRYPTION = 25327;
inline constexpr int ERR_UNKNOWN_FILE_TYPE = 25328;
inline constexpr int ERR_UNSUPPORTED_VERSION = 25329;
inline constexpr int ERR_UPDATING_ARCHIVE = 25350;
// The fallback of LoadEngineMessage for ids without a row. Removing its row would leave that
// function with a null pointer to read.
inline constexpr int ERR_UNKNOWN = 25355;
inline constexpr int ERR_VERSION = 25402;
inline constexpr int ERR_USER_CANCELED = 25443;
inline constexpr int ERR_VOLUME_OUT_OF_SEQUENCE = 25446;
inline constexpr int ERR_REQUIRES_WIN32_API = 25450;
// Not an error but a file dialog filter: a label, then "|", then the patterns separated by ";". It
// shares the table, so LoadEngineMessage returns it like any message, and a new archive extension
// is added in that row.
inline constexpr int MSG_ARCHIVE_FILTER = 26001;
inline constexpr int ERR_INVALID_PASSWORD = 26517;
inline constexpr int ERR_PASSWORD_FAILED = 26522;
// Shares the text "Nothing to do" with ERR_NOTHING_TO_DO (25272), so code that must tell them
// apart has to compare ids, not texts.
inline constexpr int ERR_NOTHING_TO_DO_ARCHIVE = 26859;

// The English text of a message id; an id outside the table gives the text of 25355.
std::string LoadEngineMessage(int Id);

// True when the table holds the id.
bool HasEngineMessage(int Id);

// The engine's exception: its message is the table text of the id.
class E_RAISE : public std::runtime_error {
 public:
  // Only the text is kept, not the id: E_RAISE(ERR_CRC_CHECK) carries "File fails CRC check" in
  // what(), and whoever catches it cannot get 25151 back. An id without a row does not fail here;
  // it gives "Unknown error".
  explicit E_RAISE(int Id) : std::runtime_error(LoadEngineMessage(Id)) {}
  // Takes a ready text as it is, without the table, for messages that carry details such as a
  // name. A string literal also ends up here, since it does not convert to int.
  explicit E_RAISE(const std::string& Message) : std::runtime_error(Message) {}
};
