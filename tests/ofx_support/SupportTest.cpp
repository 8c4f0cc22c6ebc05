// The support layer's dispatch and helpers, with plug-ins linked into the test and the test
// host driving them: failures become status codes, unknown properties, messages, memory,
// threads and mutexes, overlay creation failures.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>
#include <ofxs/ImageEffect.h>
#include <ofxs/ImageProcessor.h>

#include <atomic>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

using kopravel::ofxhost::Host;
using kopravel::ofxhost::HostOptions;

namespace {

// Drives the support layer from both ends: a probe plug-in built on it and a test host that calls
// the plug-in's entry points. A mode fixed at compile time decides where each factory fails, and
// the tests check the status code that reaches the host. The normal probe does its work when a
// button is pressed and sends each finding as a message with an id, which the tests read back from
// the host's log. A host is opened and selected first, then loaded, described, described in
// context and given an instance, in that order.
enum class Mode {
    Normal,
    ThrowInCreate,
    BadAllocInCreate,
    MissingParam,
    WrongKind,
    ThrowInDescribe
};

// Counts how often each row of a band split is visited.
class RowCounter : public OFX::MultiThread::Processor {
public:
    // The vector gets its final size here because atomics can be neither copied nor moved, so it
    // could not grow later. The counts start at zero.
    explicit RowCounter(int rows) : counts_(size_t(rows)), rows_(rows) {}
    void multiThreadFunction(unsigned int id, unsigned int n) override {
        // Each band ends where the next begins, so rows are neither skipped nor shared. Ten rows
        // over four threads give 0-2, 2-5, 5-7 and 7-10, the end being exclusive. With more
        // threads than rows some bands are empty.
        const int y1 = int(rows_ * id / n), y2 = int(rows_ * (id + 1) / n);
        for (int y = y1; y < y2; ++y) ++counts_[size_t(y)];
        // The row counts are atomic and need no lock, but the set does. A thread with an empty
        // band still enters its index, so the number of threads can be larger than the number of
        // rows.
        std::lock_guard lock(m_);
        ids_.insert(OFX::MultiThread::getThreadIndex());
    }
    // Reads the counts after the split has finished. A row left out (0) and a row done twice (2)
    // both fail.
    bool each_once() const {
        for (const auto& c : counts_)
            if (c != 1) return false;
        return true;
    }
    // Takes no lock, so call it only after multiThread has returned.
    size_t threads() const { return ids_.size(); }

private:
    std::vector<std::atomic<int>> counts_;
    int rows_;
    std::mutex m_;
    std::set<unsigned int> ids_;
};

class ProbeEffect : public OFX::ImageEffect {
public:
    // The failing modes ask for a parameter nobody defines, or for the double "amount" as a
    // boolean. The fetch throws out of the constructor, so no instance comes into being and the
    // support layer has to turn the exception into a status.
    ProbeEffect(OfxImageEffectHandle h, Mode mode) : OFX::ImageEffect(h) {
        if (mode == Mode::MissingParam) fetchDoubleParam("nope");
        if (mode == Mode::WrongKind) fetchBooleanParam("amount");
        amount_ = fetchDoubleParam("amount");
        choice_ = fetchStrChoiceParam("look");
    }
    // The block of the last probe press is held until here, which is why the host counts one
    // allocation before the instance is destroyed and none after.
    ~ProbeEffect() override { OFX::memory::free(block_); }

    // Writes no pixels: the status is all that matters. The default amount of 0 passes, and
    // anything above 0.5 throws.
    void render(const OFX::RenderArguments& args) override {
        if (amount_->getValueAtTime(args.time) > 0.5)
            throw std::runtime_error("render failed on purpose");
    }

    // Each of the two buttons runs its own sequence. Changes to other parameters, such as a pick
    // in "look", fall through and report nothing.
    void changedParam(const OFX::InstanceChangedArgs&, const std::string& name) override {
        if (name == "refill") {
            // Options filled by the instance: the value keeps its id through the refill, and an
            // id set before its option exists is taken once the option arrives.
            choice_->resetOptions();
            choice_->appendOption("warm", "Warm");
            choice_->appendOption("hot", "Hot");
            // Builds the text the test expects, "warm/later/later/2/hot:Hot". The first part is
            // the value kept through the refill, the second an id set before its option exists,
            // the third the same id once it does. Then come its index after warm 0 and hot 1, and
            // the id and label of option 1.
            std::string text = choice_->getValue();
            choice_->setValue("later");
            text += "/" + choice_->getValue();
            choice_->appendOption("later", "Later");
            text += "/" + choice_->getValue() + "/" + std::to_string(choice_->findOption("later"));
            std::string id, label;
            choice_->getOption(1, id, label);
            report("refill", text + "/" + id + ":" + label);
            amount_->deleteAllKeys();  // no keys: nothing to delete
            // The instance's choice given other options.
            auto* mode = fetchChoiceParam("mode");
            // Replaces the options on the instance, not on the descriptor, so the test can see the
            // hint of the live parameter being rewritten.
            mode->resetOptions();
            mode->appendOption("Fine", "Fine Grain");
            return;
        }
        if (name != "probe") return;
        auto& props = getPropertySet();
        // With false as the last argument an unknown property gives 0 instead of an exception. The
        // same call without it, just below, must throw.
        report("unknown-nothrow", std::to_string(props.propGetInt("NoSuchProperty", 0, false)));
        try {
            props.propGetInt("NoSuchProperty");
            // Reached only when the call above did not throw, so "no" in the log means the
            // expected exception was missing. The wrong-type check below works the same way.
            report("unknown-throws", "no");
        } catch (const OFX::Exception::PropertyUnknownToHost&) {
            report("unknown-throws", "yes");
        }
        try {
            props.propGetString(kOfxImageEffectPropProjectSize);  // a double property
            report("wrong-type-throws", "no");
        } catch (const OFX::Exception::PropertyValueIllegalToHost&) {
            report("wrong-type-throws", "yes");
        }
        sendMessage(OFX::Message::eMessageWarning, "pct", "100% %s %d done");
        // Freeing before allocating keeps at most one block alive, however often the button is
        // pressed.
        OFX::memory::free(block_);  // the action runs once per press
        block_ = OFX::memory::allocate(64, this);
        // Ten rows are few enough that a machine with more processors also tests empty bands.
        RowCounter counter(10);
        counter.multiThread();
        report("rows", counter.each_once() ? "once" : "wrong");
        report("threads", std::to_string(counter.threads()));
        OFX::MultiThread::Mutex mutex;
        {
            OFX::MultiThread::AutoMutex lock(mutex);
            // The same thread already holds the mutex through AutoMutex, so a successful try shows
            // that it can be locked again by its owner.
            report("mutex", mutex.tryLock() ? "recursive" : "busy");
            // Pairs with the tryLock. AutoMutex releases its own hold at the end of the scope.
            mutex.unlock();
        }
        // Value, number of options and index of "warm", joined by slashes: the default gives
        // "warm/2/1".
        report("look", choice_->getValueAtTime(3.0) + "/" + std::to_string(choice_->getNOptions()) +
                           "/" + std::to_string(choice_->findOption("warm")));
        // Two flags written side by side, so the expected "10" reads as yes for "amount" and no
        // for "nope", not as ten.
        report("exists",
               std::to_string(paramExists("amount")) + std::to_string(paramExists("nope")));
        report("host", OFX::getImageEffectHostDescription().hostName + " strchoice=" +
                           std::to_string(OFX::getImageEffectHostDescription().supportsStrChoice));
    }

private:
    // Sends the finding with its own message id, which is the key that message() searches the log
    // for.
    void report(const std::string& id, const std::string& text) {
        sendMessage(OFX::Message::eMessageLog, id, text);
    }
    OFX::DoubleParam* amount_;
    OFX::StrChoiceParam* choice_;
    void* block_ = nullptr;
};

// Asks the effect for a parameter that no factory here defines, so the constructor throws and
// creating the overlay fails, while the effect itself stays usable.
class AbsentInteract : public OFX::OverlayInteract {
public:
    AbsentInteract(OfxInteractHandle h, OFX::ImageEffect* e) : OFX::OverlayInteract(h, e) {
        e->fetchDouble2DParam("absentPosition");
    }
};
class AbsentOverlay : public OFX::DefaultEffectOverlayDescriptor<AbsentOverlay, AbsentInteract> {};

// The mode is a template argument so that each one is a type of its own. The helper base is then
// instantiated per factory, and each gets a separate entry point, which the first test checks.
template <Mode M>
class ProbeFactory : public OFX::PluginFactoryHelper<ProbeFactory<M>> {
public:
    explicit ProbeFactory(const char* id) : OFX::PluginFactoryHelper<ProbeFactory<M>>(id, 1, 0) {}
    void describe(OFX::ImageEffectDescriptor& d) override {
        // Throws before anything is declared, so a host never gets as far as creating an instance
        // of this one.
        if (M == Mode::ThrowInDescribe) throw std::runtime_error("describe failed on purpose");
        d.setLabel("Probe");
        d.addSupportedContext(OFX::eContextFilter);
        d.addSupportedBitDepth(OFX::eBitDepthFloat);
        d.setOverlayInteractDescriptor(new AbsentOverlay);
    }
    void describeInContext(OFX::ImageEffectDescriptor& d, OFX::ContextEnum) override {
        d.defineClip("Source")->addSupportedComponent(OFX::ePixelComponentRGBA);
        d.defineClip("Output")->addSupportedComponent(OFX::ePixelComponentRGBA);
        auto* amount = d.defineDoubleParam("amount");
        amount->setDefault(0);
        amount->setRange(0, 1);
        auto* look = d.defineStrChoiceParam("look");
        look->appendOption("cold", "Cold");
        look->appendOption("warm", "Warm");
        look->setDefault("warm");
        d.definePushButtonParam("probe");
        d.definePushButtonParam("refill");
        // Choices whose hint names their options: one given its options again, as a tool that
        // relabels them does, and one without a hint of its own.
        auto* mode = d.defineChoiceParam("mode");
        mode->setHint("Generator Mode");
        mode->appendOption("Analogue", "Analogue");
        mode->appendOption("Noise", "Noise");
        mode->resetOptions();
        mode->appendOption("Analogue", "Analogue Grain");
        mode->appendOption("Noise", "Noise Grain");
        auto* bare = d.defineChoiceParam("bare");
        bare->appendOption("a", "A");
        bare->appendOption("b", "B");
        bare->resetOptions();
        bare->appendOption("c", "C");
        bare->appendOption("d", "D");
        // Defining a name twice with another kind is refused.
        try {
            // "amount" is already a double, so this must throw. The handler then defines another
            // parameter whose presence in the descriptor is the proof the test looks for, since
            // describing has no other way to report here.
            d.defineBooleanParam("amount");
        } catch (const OFX::Exception::TypeRequest&) {
            d.defineBooleanParam("redefinitionRefused");
        }
    }
    // The two exceptions are kept apart because they must arrive as different codes: bad_alloc as
    // a memory error, the other as a plain failure. Otherwise the new effect is handed to the
    // caller.
    OFX::ImageEffect* createInstance(OfxImageEffectHandle h, OFX::ContextEnum) override {
        if (M == Mode::ThrowInCreate) throw std::runtime_error("create failed on purpose");
        if (M == Mode::BadAllocInCreate) throw std::bad_alloc();
        return new ProbeEffect(h, M);
    }
};

// Opens the plug-ins linked into this program and selects one by its position in getPluginIDs, but
// loads nothing, so a test can take the later steps one at a time. open_entry answers with an
// error text, empty on success. EXPECT is used because ASSERT cannot stand in a function that
// returns a value.
std::unique_ptr<Host> host_for(int index, HostOptions o = {}) {
    auto host = std::make_unique<Host>(o);
    EXPECT_EQ(host->open_entry(&OfxGetNumberOfPlugins, &OfxGetPlugin), "");
    host->select(index);
    return host;
}

std::string message(Host& host, const std::string& id) {
    const auto m = host.log().find("message", id);
    return m.empty() ? "<none>" : m.back().value;
}

}  // namespace

// The order of insertion is the index used by host_for and by the table of failures, so add new
// factories at the end and raise the count in the first test. The factories are static because
// only their addresses are handed over and they must outlive this call.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
    static ProbeFactory<Mode::Normal> normal("test.probe");
    static ProbeFactory<Mode::ThrowInCreate> throwing("test.throw");
    static ProbeFactory<Mode::BadAllocInCreate> badalloc("test.badalloc");
    static ProbeFactory<Mode::MissingParam> missing("test.missing");
    static ProbeFactory<Mode::WrongKind> wrong("test.wrongkind");
    static ProbeFactory<Mode::ThrowInDescribe> describe("test.describe");
    ids.insert(ids.end(), {&normal, &throwing, &badalloc, &missing, &wrong, &describe});
}

TEST(OfxSupport, EntryPointsListEveryFactory) {
    ASSERT_EQ(OfxGetNumberOfPlugins(), 6);
    EXPECT_STREQ(OfxGetPlugin(0)->pluginIdentifier, "test.probe");
    EXPECT_STREQ(OfxGetPlugin(5)->pluginIdentifier, "test.describe");
    // Six plug-ins have indexes 0 to 5, so both the first index past the end and a negative one
    // must give null.
    EXPECT_EQ(OfxGetPlugin(6), nullptr);
    EXPECT_EQ(OfxGetPlugin(-1), nullptr);
    // Each factory has its own entry point.
    EXPECT_NE(OfxGetPlugin(0)->mainEntry, OfxGetPlugin(1)->mainEntry);
}

TEST(OfxSupport, FailuresBecomeStatusCodes) {
    struct Case {
        int plugin;
        bool create;  // the failure comes at create instance (else at describe)
        OfxStatus status;
    };
    const Case cases[] = {
        {1, true, kOfxStatFailed},      // exception
        {2, true, kOfxStatErrMemory},   // std::bad_alloc
        {3, true, kOfxStatErrUnknown},  // fetching a parameter that does not exist
        {4, true, kOfxStatFailed},      // fetching a parameter as another kind
        {5, false, kOfxStatFailed},     // exception in describe
    };
    // Every case starts a fresh host and must load cleanly. The steps before the expected failure
    // have to succeed, so the status can only come from the step under test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        auto host = host_for(c.plugin);
        ASSERT_EQ(host->load(), kOfxStatOK);
        if (!c.create) {
            EXPECT_EQ(host->describe(), c.status);
            continue;
        }
        ASSERT_EQ(host->describe(), kOfxStatOK);
        ASSERT_EQ(host->describe_in_context(), kOfxStatOK);
        EXPECT_EQ(host->create_instance(), c.status);
    }
}

TEST(OfxSupport, ProbeReportsPropertiesMessagesThreadsAndChoices) {
    HostOptions o;
    // A name other than the host's default, so the "host" message below shows that the plug-in
    // reads what this host announces.
    o.host_name = "DaVinciResolveLite";
    auto host = host_for(0, o);
    ASSERT_EQ(host->start(), kOfxStatOK) << host->log().dump();
    EXPECT_EQ(host->param_descriptor("redefinitionRefused").str(kOfxParamPropType),
              kOfxParamTypeBoolean);
    ASSERT_EQ(host->press_button("probe"), kOfxStatOK) << host->log().dump();
    EXPECT_EQ(message(*host, "unknown-nothrow"), "0");
    EXPECT_EQ(message(*host, "unknown-throws"), "yes");
    EXPECT_EQ(message(*host, "wrong-type-throws"), "yes");
    // Texts reach the host as they are, never as a format.
    EXPECT_EQ(message(*host, "pct"), "100% %s %d done");
    EXPECT_EQ(host->log().find("message", "pct").back().object, kOfxMessageWarning);
    EXPECT_EQ(message(*host, "rows"), "once");
    // The multithread suite reports the machine's processors.
    EXPECT_EQ(message(*host, "threads"),
              std::to_string(std::max(1u, std::thread::hardware_concurrency())));
    EXPECT_EQ(message(*host, "mutex"), "recursive");
    EXPECT_EQ(message(*host, "look"), "warm/2/1");
    EXPECT_EQ(message(*host, "exists"), "10");
    EXPECT_EQ(message(*host, "host"), "DaVinciResolveLite strchoice=1");
    // The one allocation is the block the probe keeps in its instance, and destroying the instance
    // must return it.
    EXPECT_EQ(host->outstanding_allocations(), 1);
    EXPECT_EQ(host->destroy_instance(), kOfxStatOK);
    EXPECT_EQ(host->outstanding_allocations(), 0);
}

// Hosts without string choices get a plain choice with the same options; the parameter object
// speaks the same ids to the plug-in on both kinds of host.
TEST(OfxSupport, StringChoicesSpeakIdsWithOrWithoutHostSupport) {
    for (const bool strChoice : {true, false}) {
        SCOPED_TRACE(strChoice);
        HostOptions o;
        o.supports_str_choice = strChoice;
        // Makes the host answer key deletion with a failure when there are no keys, which is the
        // case the refill button runs into.
        o.refuses_key_deletion_without_keys = true;
        auto host = host_for(0, o);
        ASSERT_EQ(host->start(), kOfxStatOK) << host->log().dump();
        EXPECT_EQ(host->param("look").str(kOfxParamPropType),
                  strChoice ? kOfxParamTypeStrChoice : kOfxParamTypeChoice);
        // Both kinds of host show the labels, not the ids, in the option list.
        EXPECT_EQ(host->param("look").strings(kOfxParamPropChoiceOption),
                  (std::vector<std::string>{"Cold", "Warm"}));
        ASSERT_EQ(host->press_button("probe"), kOfxStatOK);
        EXPECT_EQ(message(*host, "look"), "warm/2/1");
        EXPECT_EQ(message(*host, "host"),
                  "com.kopravel.ofxhost strchoice=" + std::to_string(int(strChoice)));
        // A user's pick by label reaches the plug-in as the option's id.
        ASSERT_EQ(host->set_from_text("look", "Cold"), kOfxStatOK);
        ASSERT_EQ(host->press_button("probe"), kOfxStatOK);
        EXPECT_EQ(message(*host, "look"), "cold/2/1");
        // Puts back "warm" because the refill starts from the current value and its new options no
        // longer contain "cold".
        ASSERT_EQ(host->set_from_text("look", "Warm"), kOfxStatOK);

        // Refilled options; deleting the keys of a parameter with none fails quietly.
        ASSERT_EQ(host->press_button("refill"), kOfxStatOK) << host->log().dump();
        EXPECT_EQ(message(*host, "refill"), "warm/later/later/2/hot:Hot");
        // A host with string choices stores the id itself. The other stores the position, 2 after
        // warm and hot, although the plug-in set the same id on both.
        if (strChoice)
            EXPECT_EQ(host->get_string("look"), "later");
        else
            EXPECT_EQ(host->get_choice("look"), 2);
    }
}

// A choice's hint is its own text, a blank line, and a line "option: label" per option; options
// given again replace their lines.
TEST(OfxSupport, ChoiceHintsListTheirOptionsOnceAfterABlankLine) {
    auto host = host_for(0);
    ASSERT_EQ(host->start(), kOfxStatOK) << host->log().dump();
    EXPECT_EQ(host->param_descriptor("mode").str(kOfxParamPropHint),
              "Generator Mode\n\nAnalogue: Analogue Grain\nNoise: Noise Grain");
    // With no hint of its own the text starts at the first option, without a blank line, and the
    // lines of the replaced options a and b are gone.
    EXPECT_EQ(host->param_descriptor("bare").str(kOfxParamPropHint), "c: C\nd: D");
    ASSERT_EQ(host->press_button("refill"), kOfxStatOK) << host->log().dump();
    EXPECT_EQ(host->param("mode").str(kOfxParamPropHint), "Generator Mode\n\nFine: Fine Grain");
}

TEST(OfxSupport, RenderExceptionFailsTheRender) {
    auto host = host_for(0);
    ASSERT_EQ(host->start(), kOfxStatOK);
    kopravel::ofxhost::RgbaImage img(2, 2);
    // Passing first with the default amount shows that the failure after it comes from the changed
    // value, not from the small image.
    EXPECT_EQ(host->render(img).status, kOfxStatOK);
    host->set_double("amount", 1.0);
    EXPECT_EQ(host->render(img).status, kOfxStatFailed);
}

TEST(OfxSupport, OverlayWhoseParameterIsMissingIsNotCreated) {
    auto host = host_for(0);
    ASSERT_EQ(host->start(), kOfxStatOK);
    // The descriptor does announce an overlay, so the failure below comes from constructing it and
    // not from its absence. With no overlay made, a pen event has nothing to act on and gets a bad
    // handle.
    ASSERT_TRUE(host->has_overlay());
    EXPECT_EQ(host->overlay_create(), kOfxStatErrUnknown);
    EXPECT_EQ(host->overlay_pen_down(1, 1), kOfxStatErrBadHandle);
}
