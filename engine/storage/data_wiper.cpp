/*
 * Wipes the stored data one store after another, then looks again to see what is left.
 * wipeAllUserData builds the list of steps and hands each to run_limited, which runs it on its own
 * thread and returns its count, rethrows its error or throws when it overruns. The outcome is
 * recorded in the WipeResult and the next step starts. Threads stay in threads_ until a later step
 * or the destructor deals with them, so the storage must outlive the wiper.
 */
#include "storage/data_wiper.h"

#include <cstdio>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/log.h"
#include "storage/databases.h"
#include "storage/encryption_session.h"
#include "storage/kv_store.h"
#include "storage/secret_store.h"
#include "storage/storage.h"

namespace kelvra::storage {

using nlohmann::json;

namespace {
constexpr const char* kTag = "DataWiper";

std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

}  // namespace

json WipeResult::to_json() const {
    return {{"success", success},
            {"clearedStorages", clearedStorages},
            {"failedStorages", failedStorages},
            {"totalItemsRemoved", totalItemsRemoved},
            {"errors", errors},
            {"metric",
             {{"name", "data_wipe_duration"},
              {"value", durationMs},
              {"unit", "ms"},
              {"tags",
               {{"success", success},
                {"storagesCleared", clearedStorages.size()},
                {"storagesFailed", failedStorages.size()}}}}}};
}

DataWiper::DataWiper(Storage& storage, std::function<void()> clear_web_data)
    : storage_(storage), clear_web_data_(std::move(clear_web_data)) {}

DataWiper::~DataWiper() {
    // A std::thread destroyed while still joinable ends the program, so each one left here has to
    // be joined or detached.
    for (auto& t : threads_) {
        if (t.uses_storage) {
            t.thread.join();
        } else {
            t.thread.detach();  // holds nothing of ours; it may wait on a main loop that has ended
        }
    }
}

// Runs `step` on a thread of its own and waits at most step_limit. A step that overruns goes on
// while the wipe moves to the next; its thread is joined later (here, or by the destructor).
std::size_t DataWiper::run_limited(const std::string& name, std::function<std::size_t()> step, bool uses_storage) {
    // Shared with the thread, since a step that overruns fulfils the promise after this call has
    // returned.
    auto done = std::make_shared<std::promise<std::size_t>>();
    auto result = done->get_future();
    {
        std::lock_guard lock(threads_mutex_);
        // Clears out threads whose step has returned since; those still running stay in the list
        // and are not waited for.
        std::erase_if(threads_, [](StepThread& t) {
            if (!t.done->load()) return false;
            t.thread.join();  // quick: it has returned
            return true;
        });
        // A flag held by pointer keeps its address when the vector moves its entries. It is set
        // last, after the promise, so that joining a flagged thread is brief.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({finished, uses_storage, std::thread([done, finished, step = std::move(step)] {
                                try {
                                    done->set_value(step());
                                } catch (...) {
                                    done->set_exception(std::current_exception());
                                }
                                finished->store(true);
                            })});
    }
    if (result.wait_for(step_limit) != std::future_status::ready) {
        char seconds[32];
        // %g drops trailing zeros: 5000 ms reads as 5s and 1500 ms as 1.5s.
        std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(step_limit.count()) / 1000.0);
        throw std::runtime_error(name + " timed out after " + seconds + "s");
    }
    // Hands over the count, or rethrows on this thread the exception the step ended with.
    return result.get();
}

WipeResult DataWiper::wipeAllUserData() {
    auto started = std::chrono::steady_clock::now();
    // Steps hold the storage by pointer: one that overruns outlives this call (not the wiper).
    Storage& s = storage_;
    Storage* st = &storage_;
    std::vector<std::pair<std::string, std::function<std::size_t()>>> steps = {
        {"localStorage", [st] { return st->kv().clear(); }},
        {"sessionStorage", [st] { return st->session().clear(); }},
        {"indexedDB",
         [st] {
             auto& dbs = st->databases();
             dbs.closeAll();  // our own connections would block the deletions
             std::size_t removed = 0;
             for (const auto& name : dbs.list_databases()) {
                 std::string why;
                 // Neither Blocked nor Failed throws, so the step still counts as cleared. With
                 // three databases and one blocked it reports 2 removed, and the verification
                 // below sets success to false if the third is still listed.
                 switch (deleteDatabase(dbs.dir(), name, dbs.delete_blocked_ms, &why)) {
                     case DeleteOutcome::Deleted:
                         ++removed;
                         break;
                     case DeleteOutcome::Blocked:
                         core::log_warn(kTag, "Deletion of database " + name + " is blocked");
                         break;
                     case DeleteOutcome::Failed:
                         core::log_warn(kTag, "Deletion of database " + name + " failed: " + why);
                         break;
                 }
             }
             return removed;
         }},
        {"secretStore", [st] { return st->secrets().clearAll(); }},
    };
    // An empty hook adds no step, so websiteData then appears in neither list of the result.
    if (clear_web_data_)
        steps.emplace_back("websiteData", [f = clear_web_data_] {
            f();
            // The hook reports no count, so this step adds nothing to totalItemsRemoved.
            return std::size_t{0};
        });

    WipeResult result;
    for (auto& [name, step] : steps) {
        try {
            // The host's hook keeps only its own state; every other step works on the storage.
            auto count = run_limited(name, step, name != "websiteData");
            result.clearedStorages.push_back(name);
            result.totalItemsRemoved += count;
            core::log_tagged(kTag, "Cleared " + name + ": " + std::to_string(count) + " items");
        } catch (const std::exception& e) {
            result.success = false;
            result.failedStorages.push_back(name);
            std::string message = "Failed to clear " + name + ": " + e.what();
            result.errors.push_back(message);
            core::log_tagged(kTag, "error: " + message);
        }
    }

    // Verification.
    std::vector<std::string> issues;
    // Counts what is there now, which an overrunning step may still be changing. A store whose
    // count throws here is reported as an issue too, not taken as empty.
    try {
        if (auto n = s.kv().count()) issues.push_back("localStorage still contains " + std::to_string(n) + " items");
    } catch (const std::exception&) {
        issues.push_back("Could not verify localStorage clearance");
    }
    if (auto n = s.session().item_count()) issues.push_back("sessionStorage still contains " + std::to_string(n) + " items");
    try {
        if (auto n = s.databases().list_databases().size())
            issues.push_back(std::to_string(n) + " IndexedDB databases still present");
    } catch (const std::exception&) {
        issues.push_back("Could not verify IndexedDB clearance");
    }
    try {
        if (auto n = s.secrets().count()) issues.push_back(std::to_string(n) + " secrets still present");
    } catch (const std::exception&) {
        issues.push_back("Could not verify secret store clearance");
    }
    if (!issues.empty()) {
        result.success = false;
        // Issues go to errors but not to failedStorages, so a storage can be listed as cleared
        // while success is false.
        result.errors.insert(result.errors.end(), issues.begin(), issues.end());
        core::log_tagged(kTag, "error: Data wipe verification failed: " + join(issues, ", "));
    }
    // The steady clock keeps the duration right when the system time is changed during the wipe.
    result.durationMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace kelvra::storage
