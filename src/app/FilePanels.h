#pragma once

#include <QString>

#include <optional>

namespace korvane {

// The file types a save panel may offer.
enum class SaveContentType { json, plainText, html };

struct SavePanelRequest {
    QString proposedName; // preset in the name field
    SaveContentType contentType = SaveContentType::json;

    friend bool operator==(const SavePanelRequest&, const SavePanelRequest&) = default;
};

// The modal open and save panels. Each call returns the chosen local path, or
// none when the user cancelled.
class FilePanels {
public:
    virtual ~FilePanels() = default;

    // One item: a file, or a folder that stands for one item (.app,
    // .xcodeproj, .xcworkspace); any type may be chosen.
    virtual std::optional<QString> chooseInputItem() = 0;

    virtual std::optional<QString> chooseSaveLocation(const SavePanelRequest& request) = 0;
};

} // namespace korvane
