// Resuming a tool download: the record kept beside a partial temporary file
// (the file's name plus ".resume"), and the point from which a later download
// of the same tool from the same address continues the file.
#pragma once

#include <filesystem>
#include <string>

// Where an attempt continues the file: `from` bytes are there of a file of
// `total` bytes; `from` 0 starts from the first byte.
struct resumePoint {
  long long from = 0;
  long long total = 0;
};

// The tool and address whose file the partial temporary file holds part of,
// and that file's size.
struct resumeRecord {
  std::string toolKey, url;
  long long total = 0;
};

// Takes the record beside `temp`: the point to continue from when it names
// `toolKey` and `url` with a known size and the file holds less than that,
// from the start otherwise. The record is gone afterwards in either case.
resumePoint takeResumePoint(const std::filesystem::path& temp, const std::string& toolKey, const std::string& url);

// Keeps a partial temporary file for the next download of the tool: writes
// the record when `temp` holds more than nothing and less than the known size.
void keepForResume(const std::filesystem::path& temp, const resumeRecord& record);

// Removes a partial temporary file and its record when the record names
// `toolKey` (the tool is being removed); any other tool's part stays.
void dropPartialOf(const std::filesystem::path& temp, const std::string& toolKey);
