// Command line parsing with CLI11; the values of --press, --hold,
// --screenshot and --drive are checked here so that a bad one is a usage
// error before anything is loaded.

#include "options.h"

#include "exit_status.h"
#include "install_paths.h"

#include <array>
#include <charconv>
#include <iostream>
#include <string_view>

#include <unistd.h>

#include <CLI/CLI.hpp>

namespace kovra_host {

namespace {

// Joypad ids 0 to 15, in id order.
constexpr std::array<std::string_view, 16> kButtonNames = {
   "b", "y", "select", "start", "up", "down", "left", "right", "a", "x", "l", "r", "l2", "r2", "l3", "r3",
};

// Succeeds only when the whole text is decimal digits that fit 64 bits. from_chars takes no sign
// and no leading blank for an unsigned type, so "-1", " 5" and 18446744073709551616 all give
// nullopt.
std::optional<uint64_t> parse_number(std::string_view text)
{
   uint64_t value = 0;
   const char *end = text.data() + text.size();
   auto [ptr, ec] = std::from_chars(text.data(), end, value);
   // from_chars stops quietly at the first character that is no digit: "12x" yields 12 with ptr at
   // the x, so ptr must be compared with the end.
   if (text.empty() || ec != std::errc() || ptr != end)
      return std::nullopt;
   return value;
}

// ValidationError is a CLI::ParseError, so the handler in parse_options turns it into kExitUsage.
// Since this never returns, callers may dereference their optionals right after the check that
// calls it.
[[noreturn]] void bad_value(const std::string &option, const std::string &value, const char *expected)
{
   throw CLI::ValidationError(option, "'" + value + "' is not " + expected);
}

// A press is a span whose first and last frame are the same: "12:a+start" becomes {12, 12, 0x108}.
ButtonSpan parse_press(const std::string &value)
{
   const auto colon = value.find(':');
   const auto frame =
      colon == std::string::npos ? std::nullopt : parse_number(std::string_view(value).substr(0, colon));
   // The buttons are parsed only once a frame was found. Without a colon, colon + 1 would wrap to
   // 0 and the whole value would be read as buttons. It also lets the one test below cover both
   // halves.
   const auto buttons = frame ? parse_buttons(value.substr(colon + 1)) : std::nullopt;
   if (!buttons)
      bad_value("--press", value, "FRAME:BUTTONS");
   return {*frame, *frame, *buttons};
}

ButtonSpan parse_hold(const std::string &value)
{
   const auto colon = value.find(':');
   const auto dash = value.find('-');
   // The dash must come before the colon, or the length colon - dash - 1 below would wrap. For
   // "10-20:a" the dash is at 2 and the colon at 5, so two characters, "20", are the last frame.
   if (colon == std::string::npos || dash == std::string::npos || dash > colon)
      bad_value("--hold", value, "FIRST-LAST:BUTTONS");
   const std::string_view text(value);
   const auto first = parse_number(text.substr(0, dash));
   const auto last = parse_number(text.substr(dash + 1, colon - dash - 1));
   const auto buttons = parse_buttons(value.substr(colon + 1));
   // Equal bounds pass: "5-5:a" holds for one frame, the same span as a press in frame 5.
   if (!first || !last || !buttons || *first > *last)
      bad_value("--hold", value, "FIRST-LAST:BUTTONS with FIRST <= LAST");
   return {*first, *last, *buttons};
}

// "F:PATH" when the text before the first colon is a frame number, else a
// plain path (which may itself hold colons).
ScreenshotRequest parse_screenshot(const std::string &value)
{
   // Only the first colon counts, so "120:a:b.png" is frame 120 with the path "a:b.png". A path
   // that itself begins with digits and a colon can be given as "./12:x.png", because "./12" is no
   // number.
   const auto colon = value.find(':');
   if (colon != std::string::npos)
      if (const auto frame = parse_number(std::string_view(value).substr(0, colon)))
      {
         // "120:" names a frame but no path. It is refused here rather than falling through to
         // become a file called "120:".
         if (colon + 1 == value.size())
            bad_value("--screenshot", value, "PATH or FRAME:PATH");
         return {*frame, value.substr(colon + 1)};
      }
   if (value.empty())
      bad_value("--screenshot", value, "PATH or FRAME:PATH");
   // No frame number is set for a plain path, which is how the request for the last picture at
   // exit differs from one for a given frame.
   return {std::nullopt, value};
}

DriveAttachment parse_drive(const std::string &value)
{
   // The virtual drive's own setting separates drives with commas, so an
   // image path must not hold one.
   const auto drive = parse_drive_attachment(value);
   // The comma is tested here because parse_drive_attachment accepts one: it would read "0=a,b" as
   // drive 0 with the image "a,b".
   if (!drive || value.find(',') != std::string::npos)
      bad_value("--drive", value, "N=IMAGE (N a digit, IMAGE without commas)");
   return *drive;
}

// CLI11 reads "--wav=" as "--wav" alone and takes the next argument for
// its value: "--wav= PLUGIN CONTENT" would write the WAV file over the
// plug-in. An option joined to nothing is refused instead.
void refuse_empty_joined_values(int argc, char **argv)
{
   for (int i = 1; i < argc; i++)
   {
      const std::string_view arg(argv[i]);
      // After a bare "--" the remaining arguments are positionals, so one that looks like "--x="
      // is allowed there.
      if (arg == "--")
         return;
      // The first equals sign must also be the last character: "--wav=" is refused, while
      // "--wav=a=" has a value and passes.
      if (arg.size() > 3 && arg.starts_with("--") && arg.find('=') == arg.size() - 1)
         bad_value(std::string(arg.substr(0, arg.size() - 1)), "", "a value");
   }
}

constexpr std::string_view kUsage = "Usage: kovra-host [OPTIONS] [PLUGIN] CONTENT\n"
                                    "       kovra-host --list-drives [--drive N=IMAGE]...\n"
                                    "       kovra-host --version [PLUGIN]\n";

// CLI11 would show the positionals as [PLUGIN] [CONTENT] on one line; the
// three ways to run the program say more.
class Formatter : public CLI::Formatter
{
public:
   // Both parameters are ignored: the usage text is fixed, and the same text follows an error
   // message in parse_options.
   std::string make_usage(const CLI::App *, std::string) const override { return std::string(kUsage); }
};

// F_OK asks only whether something exists at the path, not what type it is or whether it may be
// read.
bool is_file(const std::string &path)
{
   return ::access(path.c_str(), F_OK) == 0;
}

// A run names PLUGIN and CONTENT, or CONTENT alone to play the plug-in
// installed beside the program. A lone argument that is a shared library
// is a PLUGIN whose CONTENT is missing, as it always was.
void settle_positionals(Options &opts)
{
   // CLI11 fills PLUGIN before CONTENT, so a lone argument arrives in opts.plugin even when it is
   // meant as content. The steps below rely on that.
   if (opts.list_drives && opts.version)
      throw CLI::ExcludesError("--list-drives", "--version");
   if (opts.list_drives)
   {
      // Looking at plugin alone is enough, as content cannot be filled while plugin was left out.
      if (!opts.plugin.empty())
         throw CLI::ExtrasError({opts.plugin});
      return;
   }
   const std::string installed = library_path(kDefaultPlugin);
   if (opts.version)
   {
      if (!opts.content.empty())
         throw CLI::ExtrasError({opts.content});
      // With no plug-in named or installed, plugin stays empty, and print_version then prints the
      // program's version alone.
      if (opts.plugin.empty() && is_file(installed))
         opts.plugin = installed;
      return;
   }
   if (!opts.content.empty())
      return;
   if (opts.plugin.empty() || opts.plugin.ends_with(".so"))
      throw CLI::RequiredError("CONTENT");
   // The constructor with an exit code takes the message as it stands; the one used above appends
   // " is required" to the name it gets.
   if (!is_file(installed))
      throw CLI::RequiredError("PLUGIN is required: no plug-in is installed at " + installed,
                               CLI::ExitCodes::RequiredError);
   // Content must be copied first, since the next line overwrites the argument it comes from.
   opts.content = opts.plugin;
   opts.plugin = installed;
}

} // namespace

// Takes one digit, an equals sign and at least one more character: "2=disc.cue" gives drive 2 and
// "disc.cue". "10=x" fails because its second character is not the equals sign, and later equals
// signs belong to the image.
std::optional<DriveAttachment> parse_drive_attachment(std::string_view text)
{
   if (text.size() < 3 || text[0] < '0' || text[0] > '9' || text[1] != '=')
      return std::nullopt;
   return DriveAttachment{text[0] - '0', std::string(text.substr(2))};
}

// Each name sets the bit of its index in kButtonNames: "a+start" is bit 8 and bit 3, 0x108. The
// order of that table therefore fixes the mask, and a single unknown name rejects the whole text.
std::optional<uint32_t> parse_buttons(const std::string &text)
{
   if (text.empty())
      return std::nullopt;
   uint32_t mask = 0;
   std::string_view rest(text);
   while (true)
   {
      const auto plus = rest.find('+');
      // At the last name plus is npos, and substr then takes all that is left.
      const std::string_view name = rest.substr(0, plus);
      bool known = false;
      for (size_t id = 0; id < kButtonNames.size(); id++)
         if (kButtonNames[id] == name)
         {
            // A name given twice sets the same bit again and does no harm.
            mask |= uint32_t(1) << id;
            known = true;
         }
      // "a+" and "a++b" end here too, because an empty name matches no table entry.
      if (!known)
         return std::nullopt;
      if (plus == std::string_view::npos)
         return mask;
      rest.remove_prefix(plus + 1);
   }
}

// Returns nullopt when the program should go on, otherwise the status to exit with. CLI11 writes
// straight into opts through the references bound below, so opts may be partly filled when a
// status comes back.
std::optional<int> parse_options(int argc, char **argv, Options &opts)
{
   CLI::App app{"Loads a kovra plug-in, runs its frames and records what it delivers.", "kovra-host"};
   // The formatter goes in before the width is set, as the next line changes whichever formatter
   // the app holds at that moment.
   app.formatter(std::make_shared<Formatter>());
   app.get_formatter()->column_width(26);
   app.footer("BUTTONS: names joined by '+', from: b y select start up down left right a x l r l2 r2 l3 r3.\n"
              "Frames count from 0. Exit status: 0 when the content loaded and every frame ran,\n"
              "1 when loading failed or an output could not be written, 2 for a usage error.\n"
              "--drive starts kovra-host again with the virtual drive preloaded: under valgrind give\n"
              "--trace-children=yes so that the second start is checked too (gdb follows it as it is).\n"
              "\n"
              "Keys in the window (a game controller's D-pad, south and east face buttons, Start\n"
              "and Back work alike):\n"
              "  arrow keys                     up, down, left, right\n"
              "  B, Z, Space, Play/Pause key    b (the player: pause and resume)\n"
              "  X                              a\n"
              "  Next / Previous media keys     right / left (the player: next and previous track)\n"
              "  Return, Backspace              start, select\n"
              "  F11, Alt+Enter                 full screen on and off\n"
              "  9 / 0, - / +, volume keys      the sound device's volume down / up, 5% a press\n"
              "  Escape, Q, closing the window  quit (the outputs are finished, exit status 0)");

   // Each of the options that may repeat takes one value at a time: PLUGIN is
   // optional, and would otherwise be taken for a second value.
   std::vector<std::string> press, hold, screenshot, drive;
   app.add_option("PLUGIN", opts.plugin,
                  "the plug-in shared library; left out, the one installed with the program: " +
                     library_path(kDefaultPlugin))
      ->type_name("");
   app.add_option("CONTENT", opts.content, "the content path handed to the plug-in (e.g. cdrom://drive0.cue)")
      ->type_name("");
   app.add_flag("--version", opts.version,
                "print the program's version and the plug-in's name and version, then exit");
   app.add_flag("--list-drives", opts.list_drives,
                "list the CD drives (with --drive: the virtual ones), each with whether you may open it, "
                "then exit");
   std::string frames;
   // Bound to a string so that parse_number judges it by the same rules as the frame numbers of
   // the other options.
   app.add_option("--frames", frames, "run N frames (default 600, ten seconds)")->type_name("N");
   app.add_option("--press", press, "hold BUTTONS during frame F only")
      ->type_name("F:BUTTONS")
      ->allow_extra_args(false);
   app.add_option("--hold", hold, "hold BUTTONS from frame F1 to F2 inclusive")
      ->type_name("F1-F2:BUTTONS")
      ->allow_extra_args(false);
   app.add_option("--wav", opts.wav, "write every audio batch to a 44100 Hz 16-bit stereo WAV file")
      ->type_name("PATH");
   app.add_option("--screenshot", screenshot,
                  "write the last video frame as PNG at exit; F:PATH the frame delivered in frame F")
      ->type_name("[F:]PATH")
      ->allow_extra_args(false);
   app.add_option(
         "--drive", drive,
         "attach the virtual drive N with that disc image ('empty': no disc, 'disk': not a CD drive)")
      ->type_name("N=IMAGE")
      ->allow_extra_args(false);
   app.add_option("--trace", opts.trace,
                  "write one line per call between host and plug-in, in order: call NAME, env NUMBER RESULT, "
                  "poll, state PORT DEVICE INDEX ID, audio FRAMES, video WIDTH HEIGHT PITCH, log TEXT")
      ->type_name("PATH");
   app.add_flag("--realtime", opts.realtime, "pace frames at the plug-in's frame rate");
   app.add_flag("--quiet", opts.quiet, "no progress lines");
   app.add_flag("--require-audio", opts.require_audio,
                "exit 1 when the run delivered no audio (why is said on stderr either way)");
   // The pointer is kept so that later options can name this flag in needs() and excludes().
   auto *window = app.add_flag("--window", opts.window,
                               "play in a window with sound, the keyboard and game controllers as the "
                               "joypad; runs until the window is closed unless --frames is given");
   bool headless = false;
   // The variable is not read again; the flag works through its clash with --window.
   app.add_flag("--headless", headless, "no window, no sound device: the outputs only (the default)")
      ->excludes(window);
   // Because of needs(), giving this without --window is a usage error. Both ends of the range are
   // allowed.
   app.add_option("--scale", opts.scale, "the window's first size: the frame times N (default 3)")
      ->type_name("N")
      ->check(CLI::Range(1u, 16u))
      ->needs(window);
   app.add_flag("--fullscreen", opts.fullscreen, "start the window full screen")->needs(window);
   app.add_option("--renderer", opts.renderer,
                  "what draws the window: the GPU when it draws in hardware, else the window surface "
                  "(auto, the default), or either by name")
      ->type_name("auto|gpu|surface")
      ->check(CLI::IsMember({"auto", "gpu", "surface"}))
      ->needs(window);
   app.add_option(
         "--volume", opts.volume,
         "the sound device's volume at the start, in per cent (default 100); the keys 9 and 0 step it; "
         "the WAV file is never changed")
      ->type_name("PERCENT")
      ->check(CLI::Range(0u, 100u))
      ->needs(window);
   app.add_flag("--mpris", opts.mpris,
                "be a media player on the session bus (MPRIS) headless too; a window is one whenever there "
                "is a session bus");
   app.add_flag("--verbose", opts.verbose, "say more of what the host does (what draws the window)");

   try
   {
      // Runs before parse, which would already have taken the next argument as the value, and
      // inside the try so that its error is reported like the others.
      refuse_empty_joined_values(argc, argv);
      app.parse(argc, argv);
      settle_positionals(opts);
      // Counting the option tells a given --frames from an absent one, so even "--frames 0"
      // overrides the endless run of a window. With neither, opts.frames keeps its default.
      if (app.count("--frames"))
      {
         const auto count = parse_number(frames);
         if (!count)
            bad_value("--frames", frames, "a whole number of frames from 0 to 18446744073709551615");
         opts.frames = *count;
      }
      else if (opts.window)
         opts.frames = kFramesUntilClosed;
      // Presses come before holds in opts.input, whatever their order on the command line.
      for (const auto &value : press)
         opts.input.push_back(parse_press(value));
      for (const auto &value : hold)
         opts.input.push_back(parse_hold(value));
      for (const auto &value : screenshot)
         opts.screenshots.push_back(parse_screenshot(value));
      for (const auto &value : drive)
      {
         const DriveAttachment next = parse_drive(value);
         // Each new drive is compared with those already accepted, so in "--drive 0=a.cue --drive
         // 0=b.cue" the second is refused.
         for (const DriveAttachment &d : opts.drives)
            if (d.number == next.number)
               bad_value("--drive", value, "a drive number given once");
         opts.drives.push_back(next);
      }
   }
   catch (const CLI::CallForHelp &)
   {
      // CallForHelp is itself a ParseError, so its handler must stand first, or --help would be
      // reported as a usage error.
      std::cout << app.help();
      return kExitHelp;
   }
   catch (const CLI::ParseError &e)
   {
      // Errors go to stderr, help to stdout.
      std::cerr << "kovra-host: " << e.what() << "\n" << kUsage << "Run with --help for more information.\n";
      return kExitUsage;
   }
   return std::nullopt;
}

} // namespace kovra_host
