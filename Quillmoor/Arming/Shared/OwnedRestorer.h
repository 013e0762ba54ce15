#pragma once
// How a module hands the restore journal its restorer: a readable entry
// goes to `restore(owner, entry, done)` while the owner lives; once the
// owner is gone the entry stays owed for the next launch. An unreadable
// entry is dropped, as the journal does.

#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"

#include <memory>
#include <string>

template <class Entry, class Owner, class Restore>
void registerOwnedRestorer(RestoreJournal& journal, const std::string& key, std::weak_ptr<Owner> owner, Restore restore) {
    journal.registerRestorer(key, [key, owner, restore](const std::string& payload, RestoreJournal::Completion completion) {
        RestoreJournal::restore<Entry>(
            payload, key,
            [owner, restore](const Entry& entry, RestoreJournal::Completion done) {
                auto self = owner.lock();
                if (!self) {
                    done(false);
                    return;
                }
                restore(*self, entry, std::move(done));
            },
            std::move(completion));
    });
}
