// kajdump's command line: the options, the usage lines printed on a mistake and
// the help that lists every option.
#include <cstdlib>
#include <cstring>

#include "kajdump.h"

namespace kajdump {
namespace {

// Turns argv into an Options record in two stages. A loop first takes the leading arguments that
// begin with a dash and stores what they say; the checks after it weigh the combination, settle
// the final mode and count the file names that are left. An unknown option, a bad value or a
// combination that is not allowed ends in the usage lines on stderr and a false result, while a
// request for help or the version ends the parse at once with success.
const char usageLines[] =
        "usage: kajdump [--debug] [--vm N] FILE...\n"
        "       kajdump [--debug] [--order ORDER] [--tree | --meta] FILE...\n"
        "       kajdump [--debug] [--meta] --compare FILE1 FILE2\n"
        "       kajdump [--debug] --write OUT --order ORDER FILE\n"
        "       kajdump -h | --help | --version\n";

// The option word named by an --order argument; 0 for an unknown name.
unsigned long parseOrder(const char *name)
{
    const struct {
        const char *name;
        unsigned long options;
    } orders[] = {
        {"implicit-little", DCM_ORDERLITTLE},
        {"explicit-little", DCM_ORDERLITTLEEXPLICIT},
        {"explicit-big", DCM_ORDERBIGEXPLICIT},
        {"part10", DCM_PART10HEADER},
    };
    // Names must match exactly, case included. Since 0 doubles as the answer for an unknown name,
    // and as the sign that no order was given, an entry added to the table needs a nonzero option
    // word.
    for (const auto &order : orders)
        if (std::strcmp(name, order.name) == 0) return order.options;
    return 0;
}

// Returns false so that parseOptions can print the usage and give up in a single return statement.
bool fail()
{
    printUsage(stderr);
    return false;
}

} // namespace

void printUsage(FILE *stream)
{
    std::fputs(usageLines, stream);
}

// Help that was asked for is regular output, so the usage lines go to stdout here, not to stderr
// as they do after a mistake.
void printHelp()
{
    printUsage(stdout);
    std::fputs("\n"
               "Opens each FILE as the Java viewer does (headerless implicit VR little endian,\n"
               "then Part 10), then as headerless explicit VR little and big endian and as a\n"
               "Part 10 file whose meta group lacks its group length, and prints its dump.\n"
               "When a file cannot be read, the reason comes first, then the conditions.\n"
               "\n"
               "  --vm N           print up to N values of each number in the dump (default 1)\n"
               "  --tree           print one element per line: tag, VR, length, name, value;\n"
               "                   sequence items indented\n"
               "  --meta           print the file meta information; with --compare, compare\n"
               "                   only the file meta information (group 0002)\n"
               "  --compare F1 F2  print the elements in which F1 (<) and F2 (>) differ\n"
               "  --order ORDER    read in this encoding only, or with --write write in it:\n"
               "                   implicit-little, explicit-little, explicit-big or part10\n"
               "                   (the headerless ones leave out group 0002)\n"
               "  --write OUT      write FILE to OUT instead of printing it; OUT appears only\n"
               "                   when the whole file was written\n"
               "  --debug          print the library's debug lines to standard error\n"
               "  -h, --help       print this help\n"
               "  --version        print kajdump's version\n"
               "\n"
               "Exit status: 0 when every file was read (and written), 1 when one was not,\n"
               "2 for a usage error. With --compare: 0 when the files are the same, 1 when\n"
               "they differ, 2 when one cannot be read.\n",
               stdout);
}

bool parseOptions(int argc, char **argv, Options *options)
{
    int i = 1;
    // A lone "-" does not count as an option; it ends the loop and becomes the first file name.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++) {
        const char *option = argv[i];
        // An option that needs a value but stands last in argv matches none of the branches that
        // test this, and so falls through to the final else as a usage error.
        bool hasValue = i + 1 < argc;
        if (std::strcmp(option, "--") == 0) {
            i++;
            break;
        }
        if (std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0) {
            options->mode = Mode::help;
            return true;
        }
        if (std::strcmp(option, "--version") == 0) {
            options->mode = Mode::version;
            return true;
        }
        if (std::strcmp(option, "--debug") == 0) {
            options->debug = true;
        } else if (std::strcmp(option, "--tree") == 0) {
            options->mode = Mode::tree;
        } else if (std::strcmp(option, "--meta") == 0) {
            // Only noted for now, because its meaning depends on whether --compare also appears,
            // before or after it; the mode is chosen once the loop is done.
            options->meta = true;
        } else if (std::strcmp(option, "--write") == 0 && hasValue) {
            options->writePath = argv[++i];
        } else if (std::strcmp(option, "--compare") == 0 && hasValue) {
            options->compareWith = argv[++i];
        } else if (std::strcmp(option, "--order") == 0 && hasValue) {
            options->orderName = argv[++i];
            options->order = parseOrder(options->orderName);
            if (options->order == 0) return fail();
        } else if (std::strcmp(option, "--vm") == 0 && hasValue) {
            char *end = nullptr;
            options->vm = std::strtol(argv[++i], &end, 10);
            // Both tests are needed: for "12x" strtol stops at the x, but for an empty argument
            // end already points at the terminator, and only the first test rejects it.
            if (*argv[i] == '\0' || *end != '\0') return fail();
        } else {
            return fail();
        }
    }
    int files = argc - i;
    options->firstFile = i;
    if (options->writePath != nullptr) {
        if (options->compareWith != nullptr || options->mode == Mode::tree || options->meta) return fail();
        // Writing needs an explicit encoding and exactly one input, as OUT was already consumed as
        // the option's value.
        if (options->order == 0 || files != 1) return fail();
        options->mode = Mode::write;
    } else if (options->compareWith != nullptr) {
        // The first file was taken as the value of --compare, so one name must remain: with
        // "--compare a b", a is in compareWith and files is 1.
        if (options->mode == Mode::tree || files != 1) return fail();
        options->mode = Mode::compare;
    } else if (options->meta) {
        if (options->mode == Mode::tree) return fail();
        options->mode = Mode::meta;
    }
    return files >= 1 ? true : fail();
}

} // namespace kajdump
