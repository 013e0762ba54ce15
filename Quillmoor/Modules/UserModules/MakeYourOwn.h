#pragma once
// The last card of the Custom group: an invitation to have an AI coding agent
// write a user-defined module, with its walkthrough, illustrations and the
// prompts the Modules pane copies.

#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorTokens/Color.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The Custom group's invitation card, and the same card shown beside
// user-defined modules.
const QuillModule& makerEntry();
const QuillModule& makerPlusEntry();

const PixelGlyph& makerIcon();
const PixelGlyph& makerExampleIcon();

// The darkest tone letters of these icons take the night and dusk colours.
const std::map<std::string, QuillColor>& darkSpriteTones();

// The kit folder for display: "~/…" when it lies inside the home folder.
std::string makerKitPathText(const std::filesystem::path& kitDirectory, const std::filesystem::path& home);
std::string makerKitPathText(const std::filesystem::path& kitDirectory);

std::string makerNewModulePrompt(const std::string& kitPathText);
std::string makerChangeModulePrompt(const std::string& displayName, const std::string& folderName,
                                    const std::string& kitPathText);
std::string makerFixModulePrompt(const std::string& displayName, const std::string& folderName,
                                 const std::string& kitPathText);

// The entry's prompt was copied once.
inline const Preferences::Key<bool> makerPromptCopiedKey{"makeYourOwn.promptCopied", false};

// The last page once the walkthrough was seen, else the first.
int makerWalkthroughStartPage(const Preferences::Defaults& defaults);

// The four illustrations: 108 × 72 packed pixels; no time gives the still frame.
std::vector<std::uint32_t> makerBuildScene(std::optional<double> time);
std::vector<std::uint32_t> makerLikeOthersScene(std::optional<double> time);
std::vector<std::uint32_t> makerAppearsScene(std::optional<double> time);
std::vector<std::uint32_t> makerPasteScene(std::optional<double> time);

// A canvas of tone levels (−1 empty, 0 to 8 on the solid ramp) and the
// dimming a frame gets, before the levels become pixels.
struct MakerSceneFrame {
    static constexpr int width = 108;
    static constexpr int height = 72;
    std::vector<float> levels = std::vector<float>(width * height, -1.0f);
    int dimming = 0;
    float at(int x, int y) const { return levels[static_cast<size_t>(y * width + x)]; }
};
MakerSceneFrame makerBuildFrame(std::optional<double> time);
MakerSceneFrame makerLikeOthersFrame(std::optional<double> time);
MakerSceneFrame makerAppearsFrame(std::optional<double> time);
MakerSceneFrame makerPasteFrame(std::optional<double> time);

// Levels held to 0…8 (empty as 0), lowered by the dimming, looked up in the solid ramp.
std::vector<std::uint32_t> solidScenePixels(const MakerSceneFrame& frame);
