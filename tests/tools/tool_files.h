// Temporary folders and UTF-16 settings files for the companion programs' tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A fresh folder under the system's temporary folder, removed with everything in it (read-only
// entries included) when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path(std::string_view name) const { return (m_path / name).string(); }
    // The names in the folder, sorted.
    std::string Names() const;

private:
    std::filesystem::path m_path;
};

// The mark FF FE followed by the text in UTF-16LE: the launcher's form.
std::string Utf16File(std::u16string_view text);
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);
