// screenshot: the instrument's screen saved as an image file.
#include "Commands.hpp"
#include "Device.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/ImageFile.hpp"
#include "core/InstrumentSession.hpp"

#include <QString>

// Fetches the screen of the instrument on --port and saves it as an image. The output name is
// checked first, so a suffix without a known image format is refused before the port is opened. A
// missing feature or an incomplete picture ends with status 1 before save_image is reached.
int runScreenshot(const ParsedArgs& args) {
    const auto output = args.value("output");
    if (!output || output->empty()) {
        throw UsageError("the following arguments are required: --output");
    }
    const QString path = QString::fromStdString(*output);
    if (image_format_for(path).isEmpty()) {
        throw UsageError("argument --output: no image format is known for the suffix of " + *output +
                         " (use .png, for example)");
    }
    const auto session = openSession(args);
    const std::shared_ptr<VNA> vna = session->device();
    // Asked before the request, so an instrument without this feature is never sent one.
    if (!vna->getFeatures().count("Screenshots")) {
        printError("the " + vna->name + " offers no screenshots");
        return EXIT_FAILURE_STATUS;
    }
    const QImage image = vna->getScreenshot();
    if (image.isNull()) {
        printError("the " + vna->name + " did not send a whole screen image (run with -d for the log)");
        return EXIT_FAILURE_STATUS;
    }
    save_image(image, path);
    return EXIT_OK;
}
