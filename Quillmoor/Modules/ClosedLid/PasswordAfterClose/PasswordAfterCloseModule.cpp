/*
 * Fills a QuillModule with the texts, settings and scene functions of the module and pairs it with
 * a lambda that creates the runtime for a given host. Building the descriptor starts nothing: the
 * runtime and its live environment come into being when that lambda is called.
 */
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseModule.h"

#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseArt.h"
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseIcon.h"
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseRuntime.h"
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterCloseSentence.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

ModuleDescriptor passwordAfterCloseModule() {
    QuillModule m;
    m.id = "passwordAfterClose";
    m.group = ModuleGroup::ID::security;
    m.name = "Password After Close";
    // Taken from the runtime's own key, so the catalog names the same setting that moduleOn reads.
    m.enabledKey = PasswordAfterCloseRuntime::enabledKey.name;
    m.taglineSource = "Close the lid and the next unlock needs your password.";
    m.keywords = {"touch id", "fingerprint", "biometrics", "password", "unlock", "lock", "security", "privacy"};
    m.summarySource = passwordAfterCloseTemplate(0, 0);
    m.icon = passwordAfterCloseIcon();
    // The 108 by 72 sizes have to match the canvases made in closeCanvas and unlockCanvas; change
    // them together.
    m.walkthrough = {
        {"Close the lid, Touch ID turns off",
         "When you close the lid, your Mac locks at once and Touch ID stops unlocking it, for everyone who uses this Mac.",
         {108, 72},
         PasswordAfterCloseArt::closeScene},
        {"Your password brings it back",
         "The next unlock needs your password or your Apple Watch. Right after it, Touch ID works again. With an external display connected, nothing changes.",
         {108, 72},
         PasswordAfterCloseArt::unlockScene},
    };
    m.sentence = passwordAfterCloseSentence;
    m.values = {PasswordAfterCloseRuntime::withExternalDisplayKey, PasswordAfterCloseRuntime::usualDelayKey};
    m.didTurnOn = helperUserTurnOn("passwordAfterClose", helperApprovalNeed("Quillmoor needs this once to turn Touch ID off when you close the lid."));
    // The host is passed on as a weak pointer, so neither the runtime nor its environment keeps it
    // alive.
    return {std::move(m), [](std::weak_ptr<ModuleHost> host) { return PasswordAfterCloseRuntime::make(host, PasswordAfterCloseRuntime::liveEnvironment(host)); }};
}
