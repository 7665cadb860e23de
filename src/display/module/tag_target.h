// How the layer tags find what an id names: a layer path, ! for the root
// group, or ~name for a message text layer when no layer has that path.
#pragma once

#include <memory>
#include <string>

namespace velmora {

class CStage;
class CTagCall;
class CVelmoraLayer;
class IDisplayObject;
struct SImageProblem;

struct STagTarget {
    std::shared_ptr<CVelmoraLayer> node;      // a layer of the tree
    std::shared_ptr<IDisplayObject> message;  // or a message text layer
    std::string messageName;

    explicit operator bool() const { return node || message; }
    IDisplayObject* Object() const;
};

STagTarget FindTagTarget(CStage& stage, const std::string& id);

// Layer messages of the tags (UTF-8; the engine converts them).
inline constexpr const char* kLayerNotFound = "指定されたレイヤーが見つかりません。";
inline constexpr const char* kBadImage = "指定されたファイルは見つからないか、非対応形式です。";

// Logs a message with what the author needs to find the cause after it on
// the same line: "message(subject: note)". The subject is script text in the
// engine charset (a file name); the note is our own text (UTF-8). Either may
// be empty.
void LogWithDetail(const CTagCall& c, const char* message, const std::string& subject,
                   const std::string& note = std::string());

// The note that tells a missing image from a damaged, a too large and an
// unknown one (UTF-8).
std::string ImageProblemNote(const SImageProblem& problem);

}  // namespace velmora
