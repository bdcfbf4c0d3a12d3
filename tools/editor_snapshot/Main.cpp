// Builds a processor with default settings, opens its editor without a display, renders the
// window and writes it as a PNG.
//
//   ferrowind_editor_snapshot [OUTPUT]    OUTPUT defaults to docs/editor.png, relative to the
//                                         current folder (run it from the repository root)
//
// The file is read back and must decode to the window's size; the exit code is 0 only then.
#include "editor/Editor.h"
#include "plugin/Processor.h"

#include <iostream>
#include <memory>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI gui;

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "docs/editor.png");

    juce::Image picture;
    {
        ferrowind::Processor processor;
        auto editor = std::make_unique<ferrowind::Editor> (processor);
        picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        processor.editorBeingDeleted (editor.get());
    }

    if (! output.getParentDirectory().createDirectory())
    {
        std::cerr << "cannot create " << output.getParentDirectory().getFullPathName() << "\n";
        return 1;
    }

    output.deleteFile();

    {
        juce::FileOutputStream stream (output);

        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, stream))
        {
            std::cerr << "cannot write " << output.getFullPathName() << "\n";
            return 1;
        }
    }

    const auto readBack = juce::ImageFileFormat::loadFrom (output);

    if (readBack.getWidth() != ferrowind::Editor::windowWidth || readBack.getHeight() != ferrowind::Editor::windowHeight)
    {
        std::cerr << output.getFullPathName() << " does not decode to the window's size\n";
        return 1;
    }

    std::cout << "wrote " << output.getFullPathName() << "\n";
    return 0;
}
