#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::xcode {

// One element of an XML document: its name, its attributes (entities
// decoded) and its children. Text content is not kept: workspace and scheme
// files carry everything in attributes.
struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<XmlElement> children;

    // The attribute's value, or the empty string.
    std::string attribute(const std::string& attributeName) const;
    // Children with that name, in document order.
    std::vector<const XmlElement*> childrenNamed(const std::string& childName) const;
    const XmlElement* firstChild(const std::string& childName) const;
};

// Reads the small XML documents Xcode writes (workspaces, schemes). Throws
// XcodeFileError naming `file`, the line and the fault for text that is not
// well-formed XML, or nested deeper than the readers accept.
XmlElement parseXml(std::string_view text, const std::filesystem::path& file);

} // namespace korvane::xcode
