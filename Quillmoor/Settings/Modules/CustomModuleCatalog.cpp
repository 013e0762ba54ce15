#include "Quillmoor/Settings/Modules/CustomModuleCatalog.h"

#include <algorithm>

namespace CustomModuleCatalog {

std::function<std::vector<QuillModule>()> catalogModules = [] { return std::vector<QuillModule>{}; };
std::function<void()> writeStatusFiles = [] {};
std::function<void(const QuillModule&)> moveToTrash = [](const QuillModule&) {};

namespace {

std::vector<std::weak_ptr<std::function<void()>>>& handlers() {
    static std::vector<std::weak_ptr<std::function<void()>>> list;
    return list;
}

}  // namespace

Observation::~Observation() { cancel(); }

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        cancel();
        handler_ = std::move(other.handler_);
    }
    return *this;
}

void Observation::cancel() { handler_.reset(); }

Observation observe(std::function<void()> handler) {
    Observation o;
    o.handler_ = std::make_shared<std::function<void()>>(std::move(handler));
    handlers().push_back(o.handler_);
    return o;
}

void postDidChange() {
    auto& list = handlers();
    std::erase_if(list, [](const auto& w) { return w.expired(); });
    // A handler may add or cancel observations: run over a copy.
    const auto copy = list;
    for (const auto& w : copy) {
        if (auto h = w.lock()) (*h)();
    }
}

}  // namespace CustomModuleCatalog
