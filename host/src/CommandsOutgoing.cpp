#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>

#include "Commands.h"
#include "CommandsCommon.h"
#include "Records.h"
#include "Table.h"
#include "Words.h"
#include "services/VoicemailComposeAttachment.h"

// The commands that reach other people: send, forward and the address-book search.
namespace host {

using namespace ZynUnified;
using namespace commands;

namespace {

constexpr int kDefaultSearchResults = 10;

// The options of send and forward.
struct ComposeOptions {
    std::vector<std::string> to, cc, bcc;
    std::string subject;
    bool urgent = false, exclusive = false, secure = false, receipt = false;
    std::vector<std::string> positional;
};

std::optional<ComposeOptions> parseComposeOptions(const std::vector<std::string>& words, std::string& error) {
    ComposeOptions options;
    CLI::App app;
    app.add_option("--to", options.to)->allow_extra_args(false);
    app.add_option("--cc", options.cc)->allow_extra_args(false);
    app.add_option("--bcc", options.bcc)->allow_extra_args(false);
    app.add_option("--subject", options.subject);
    app.add_flag("--urgent", options.urgent);
    app.add_flag("--private", options.exclusive);
    app.add_flag("--secure", options.secure);
    app.add_flag("--receipt", options.receipt);
    app.add_option("arguments", options.positional);
    app.set_help_flag();
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& failure) {
        error = failure.what();
        return {};
    }
    return options;
}

// The recording as an absolute path; empty, with `error` set, when it is no readable file.
std::string recordingPath(const std::string& file, std::string& error) {
    std::error_code failure;
    const auto path = std::filesystem::absolute(file, failure);
    if (failure || !std::filesystem::is_regular_file(path, failure) || ::access(path.c_str(), R_OK) != 0) {
        error = "cannot read the recording " + file;
        return {};
    }
    return path.string();
}

}  // namespace

Commands::Reply Commands::send(const Words& arguments) {
    return compose(arguments, false);
}

Commands::Reply Commands::forward(const Words& arguments) {
    return compose(arguments, true);
}

Commands::Reply Commands::compose(const Words& arguments, bool forwarding) {
    const char* usage = forwarding ? "usage: forward ID [--to A]... [--cc A]... [--bcc A]... [--subject S] [--urgent] "
                                     "[--private] [--secure] [--receipt] [FILE]"
                                   : "usage: send [--to A]... [--cc A]... [--bcc A]... [--subject S] [--urgent] "
                                     "[--private] [--secure] [--receipt] FILE";
    std::string error;
    const auto options = parseComposeOptions(arguments, error);
    if (!options) return failed(error + "\n" + usage);
    // Forward: the voicemail, then perhaps a recording. Send: the recording.
    const auto& positional = options->positional;
    if (forwarding ? positional.empty() || positional.size() > 2 : positional.size() != 1) return failed(usage);
    const bool withRecording = !forwarding || positional.size() == 2;
    if (options->to.empty() && options->cc.empty() && options->bcc.empty())
        return failed("a message needs a recipient: --to, --cc or --bcc");

    std::shared_ptr<Voicemail> forwarded;
    if (forwarding) {
        forwarded = findVoicemail(positional.front(), error);
        if (!forwarded) return failed(error);
    }
    std::shared_ptr<VoicemailComposeAttachment> recording;
    if (withRecording) {
        const std::string path = recordingPath(positional.back(), error);
        if (path.empty()) return failed(error);
        recording = client_.service()->createVoicemailComposeAttachment();
        recording->setFilePath(path);
    }
    if (const auto why = notSignedIn(); !why.empty()) return failed(why);

    const auto list = [](const std::vector<std::string>& addresses) {
        return std::make_shared<std::vector<std::string>>(addresses);
    };
    const auto since = watch_->outgoingAdded();
    if (forwarding) {
        client_.service()->forwardVoicemail(forwarded, options->exclusive, options->secure, options->urgent,
                                            options->receipt, options->subject, recording, list(options->to),
                                            list(options->cc), list(options->bcc));
    } else {
        client_.service()->sendVoicemail(options->exclusive, options->secure, options->urgent, options->receipt,
                                         options->subject, recording, list(options->to), list(options->cc),
                                         list(options->bcc), 0);
    }
    const auto added = watch_->outgoingAddedSince(since);
    if (added.empty()) return failed("the service did not take the message");
    const auto message = added.front();
    if (!watch_->waitForOutgoingRemoval(message, kSendPatience))
        return failed(watch_->stopped() ? kInterrupted
                                        : "no answer from the server within " + std::to_string(kSendPatience.count()) +
                                              " s; it may still be sent");

    Json fields = jsonObject();
    put(fields, "Sent", jsonBool(message->getSent()));
    put(fields, "SendError", jsonNumber(message->getSendError()));
    if (!message->getSent()) return failed(errorText(message->getSendError()), std::move(fields));
    Reply reply;
    reply.fields = std::move(fields);
    const std::string subject = message->getSubject();
    reply.text = std::string(forwarding ? "Forwarded " : "Sent ") +
                 (subject.empty() ? std::string(forwarding ? "the voicemail" : "the message") : quoted(subject)) + ".";
    return reply;
}

Commands::Reply Commands::search(const Words& arguments) {
    if (arguments.empty() || arguments.size() > 2 || arguments[0].empty()) return failed("usage: search TERM [MAX]");
    const auto most = arguments.size() == 2 ? positiveNumber(arguments[1]) : kDefaultSearchResults;
    if (!most) return failed("MAX is a number from 1");
    if (const auto why = notSignedIn(); !why.empty()) return failed(why);

    const auto since = watch_->searchResults();
    client_.service()->search(arguments[0], *most);
    const auto contacts = watch_->waitForSearchResult(since, kSearchPatience);
    if (!contacts) {
        return failed(watch_->stopped()
                          ? kInterrupted
                          : "no answer from the server within " + std::to_string(kSearchPatience.count()) + " s");
    }
    Reply reply;
    json_t* array = json_array();
    Table table({{"name", 32}, {"address"}, {"extension"}});
    for (const auto& contact : **contacts) {
        if (!contact) continue;
        append(array, contactJson(contact));
        table.addRow({contact->getDisplayName(), contact->getSmtpAddress(), contact->getDtmfAccessId()});
    }
    put(reply.fields, "Contacts", array);
    reply.text = table.empty() ? "Nobody found." : table.render();
    return reply;
}

}  // namespace host
