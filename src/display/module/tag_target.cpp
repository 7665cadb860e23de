/*
 * Resolves a layer tag's id to what it names, and builds the log lines the layer tags write.
 * FindTagTarget tries "!" for the root group, then a layer path, then "~name" among the message
 * layers. STagTarget::Object returns whichever of the two was found. LogWithDetail and
 * ImageProblemNote put the failing subject and the cause of an image failure into one log line.
 */
#include "display/module/tag_target.h"

#include "display/stage.h"
#include "graphics/image_loader.h"
#include "script/tag_call.h"
#include "script/velmora.h"

namespace velmora {

IDisplayObject* STagTarget::Object() const {
    // A tree layer wins over a message layer. The result is null when neither was found.
    if (node) return node.get();
    return message.get();
}

STagTarget FindTagTarget(CStage& stage, const std::string& id) {
    STagTarget target;
    if (id == "!") {
        target.node = stage.Root();
        return target;
    }
    target.node = std::dynamic_pointer_cast<CVelmoraLayer>(stage.FindLayer(id));
    // A layer whose path itself starts with ~ is found before any message layer. An empty id
    // returns an empty target.
    if (target.node || id.empty() || id[0] != '~') return target;
    // "~msg" looks up the message layer named "msg".
    auto it = stage.MessageLayers().find(id.substr(1));
    // A message layer entry that has no layer object is not a target.
    if (it != stage.MessageLayers().end() && it->second.layer) {
        target.message = it->second.layer;
        target.messageName = it->first;
    }
    return target;
}

void LogWithDetail(const CTagCall& c, const char* message, const std::string& subject,
                   const std::string& note) {
    std::string text = c.engine.Text(message) + "(" + subject;
    // The separator appears only when both parts are present. Subject "a.png" with no note gives
    // "message(a.png)", and an empty subject with a note gives "message(note)".
    if (!subject.empty() && !note.empty()) text += ": ";
    c.LogText(1, text + c.engine.Text(note.c_str()) + ")");
}

}  // namespace velmora

namespace velmora {

std::string ImageProblemNote(const SImageProblem& problem) {
    switch (problem.kind) {
        case SImageProblem::NOT_FOUND:
            return "ファイルが見つかりません";
        case SImageProblem::UNKNOWN_FORMAT:
            return "PNG、JPEG、PSD のいずれの画像でもありません";
        case SImageProblem::DAMAGED:
            return "画像が壊れています: " + problem.detail;
        case SImageProblem::TOO_LARGE:
            return "画像が大きすぎます: " + problem.detail;
        // NONE gives an empty note, so LogWithDetail writes no separator after the subject.
        case SImageProblem::NONE:
            break;
    }
    return std::string();
}

}  // namespace velmora
