// Cabinets made byte by byte for the tests that no tool makes: stored folders with names of
// any kind (hostile ones too), reserve areas, and sets whose folder runs over several
// cabinets. The peers check that these are well-formed before our reader meets them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/formats/cab/CabFormat.h"
#include "engine/records/ZipRecords.h"

namespace cabt {

struct RawCabinet {
  uint16_t Flags = 0;
  uint16_t SetId = 0x1234;
  uint16_t Index = 0;
  std::string PrevName, PrevDisk, NextName, NextDisk;
  uint16_t HeaderReserve = 0;
  uint8_t FolderReserve = 0;
  uint8_t DataReserve = 0;
  // A stored data block; a block split over two cabinets has Unpacked 0 in its first part
  // and the whole block's size in its second.
  struct Block {
    std::string Data;
    int32_t Unpacked = -1;  // -1: Data's size
  };
  struct Folder {
    uint16_t Type = qp::cab::kCompNone;
    std::vector<Block> Blocks;
  };
  std::vector<Folder> Folders;
  std::vector<qp::cab::CabFile> Files;

  std::string Build() const {
    namespace cab = qp::cab;
    const bool reserve = HeaderReserve || FolderReserve || DataReserve;
    std::string head(cab::kHeaderSize, '\0');
    if (reserve) {
      head.push_back(static_cast<char>(HeaderReserve & 0xFF));
      head.push_back(static_cast<char>(HeaderReserve >> 8));
      head.push_back(static_cast<char>(FolderReserve));
      head.push_back(static_cast<char>(DataReserve));
      head.append(HeaderReserve, '\x5A');
    }
    if (Flags & cab::kPrevCabinet) {
      head += PrevName + '\0';
      head += PrevDisk + '\0';
    }
    if (Flags & cab::kNextCabinet) {
      head += NextName + '\0';
      head += NextDisk + '\0';
    }
    const std::size_t folderAt = head.size();
    head.append(Folders.size() * (cab::kFolderSize + FolderReserve), '\0');
    const std::size_t filesAt = head.size();
    for (const cab::CabFile& f : Files) {
      std::string rec(cab::kFileSize, '\0');
      f.Store(reinterpret_cast<uint8_t*>(rec.data()));
      head += rec + f.Name + '\0';
    }
    std::string data;
    for (std::size_t i = 0; i < Folders.size(); ++i) {
      cab::CabFolder fr;
      fr.DataOffset = static_cast<uint32_t>(head.size() + data.size());
      fr.DataCount = static_cast<uint16_t>(Folders[i].Blocks.size());
      fr.CompressionType = Folders[i].Type;
      fr.Store(reinterpret_cast<uint8_t*>(head.data() + folderAt + i * (cab::kFolderSize + FolderReserve)));
      for (const Block& block : Folders[i].Blocks) {
        const std::string& b = block.Data;
        cab::CabDataHeader dh;
        dh.PackedSize = static_cast<uint16_t>(b.size());
        dh.UnpackedSize =
            static_cast<uint16_t>(block.Unpacked < 0 ? b.size() : static_cast<std::size_t>(block.Unpacked));
        dh.Checksum =
            cab::DataBlockChecksum(reinterpret_cast<const uint8_t*>(b.data()), dh.PackedSize, dh.UnpackedSize);
        std::string rec(cab::kDataSize, '\0');
        dh.Store(reinterpret_cast<uint8_t*>(rec.data()));
        // The checksum covers the reserve bytes too; they are zero here and change nothing.
        data += rec + std::string(DataReserve, '\0') + b;
      }
    }
    cab::CabHeader h;
    h.CabinetSize = static_cast<uint32_t>(head.size() + data.size());
    h.FilesOffset = static_cast<uint32_t>(filesAt);
    h.FolderCount = static_cast<uint16_t>(Folders.size());
    h.FileCount = static_cast<uint16_t>(Files.size());
    h.Flags = static_cast<uint16_t>(Flags | (reserve ? cab::kReservePresent : 0));
    h.SetId = SetId;
    h.CabinetIndex = Index;
    h.Store(reinterpret_cast<uint8_t*>(head.data()));
    return head + data;
  }
};

// Reads from the bytes of a cabinet held in memory (kept alive by the caller).
inline qp::cab::CabReadAt BytesReader(const std::string& Bytes) {
  return [&Bytes](int64_t Pos, void* Buf, int32_t N) -> int32_t {
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(N, static_cast<int64_t>(Bytes.size()) - Pos));
    if (n > 0) std::memcpy(Buf, Bytes.data() + Pos, static_cast<std::size_t>(n));
    return static_cast<int32_t>(n);
  };
}

inline qp::cab::CabFile RawEntry(const std::string& Name, uint32_t Size, uint32_t Offset, uint16_t Folder = 0,
                                 uint16_t Attributes = qp::cab::kAttrArchive) {
  qp::cab::CabFile f;
  f.Name = Name;
  f.Size = Size;
  f.FolderOffset = Offset;
  f.FolderIndex = Folder;
  f.Date = 0x5A21;  // 2025-01-01
  f.Time = 0x6000;  // 12:00
  f.Attributes = Attributes;
  return f;
}

// One stored cabinet whose single folder holds Files one after the other.
inline std::string StoredCabinet(const std::vector<std::pair<std::string, std::string>>& Files,
                                 RawCabinet Shape = {}) {
  std::string all;
  for (const auto& f : Files) {
    Shape.Files.push_back(RawEntry(f.first, static_cast<uint32_t>(f.second.size()), static_cast<uint32_t>(all.size())));
    all += f.second;
  }
  RawCabinet::Folder folder;
  for (std::size_t at = 0; at < all.size(); at += qp::cab::kFrameSize)
    folder.Blocks.push_back({all.substr(at, qp::cab::kFrameSize)});
  Shape.Folders.push_back(folder);
  return Shape.Build();
}

}  // namespace cabt
