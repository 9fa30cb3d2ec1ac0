#ifndef INPUTRECORDING_H
#define INPUTRECORDING_H

#include <lang/Exception>
#include <lang/String>
#include <cstdio>
#include <vector>

/**
 * Recorded input: every input the window hands the game, and each frame's time, by frame
 * number, so that a play-through can be fed back exactly (--record FILE, --replay FILE).
 *
 * The file is text, one event per line (README: "Recorded input"):
 *
 *   skyfowl-recording 1
 *   data <hash of the data folder's scripts, 16 hex digits>
 *   size <width> <height>
 *   <frame> <event> [<values>]
 *
 * An event line's frame is the number of frames run before it arrived: it is delivered before
 * that frame. "<frame> dt <seconds>" is the frame's own time and ends the frame's lines; frames
 * come in order from 0, each with one dt line.
 */
struct InputEvent
{
    enum Kind
    {
        DT,       // the frame's time (seconds)
        TOUCHES,  // a touch sequence begins: its first pressed point becomes the primary one
        PRESS,    // a touch point went down: id x y
        MOVE,     // a touch point moved: id x y
        RELEASE,  // a touch point was lifted: id x y
        CANCEL,   // the system took every touch point away
        KEY,      // a key: code down(1)/up(0)
        FOCUS,    // the window gained (1) or lost (0) the focus
        KIND_COUNT
    };

    int frame = 0;
    Kind kind = DT;
    int values[3] = {0, 0, 0};
    float dt = 0.f;

    /** The word naming a kind in the file ("press"). */
    static const char* name(Kind kind);
};

/** A recording that cannot be used: the message names the file and the line. */
class RecordingException : public lang::Exception
{
public:
    explicit RecordingException(const lang::Format& message) : lang::Exception(message) {}
};

/** The version of a data folder a recording was made with: a hash of its scripts' paths and
    bytes (16 hex digits). A folder without scripts has the hash of nothing. */
lang::String dataFolderVersion(const lang::String& dataDirectory);

/** Writes the input of one run as it happens (owned by the window, used on the GUI thread). */
class InputRecorder
{
public:
    /** Creates FILE and writes the header; throws RecordingException when it cannot. */
    InputRecorder(const lang::String& fileName, const lang::String& dataVersion, int width, int height);
    ~InputRecorder();
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;

    void record(const InputEvent& event);
    /** Ends the file; a write that failed is a RecordingException. */
    void close();

private:
    lang::String m_fileName;
    FILE* m_file;
};

/** A recording read back (--replay). */
class InputReplay
{
public:
    InputReplay() = default;

    /** Reads FILE; throws RecordingException naming the file and line of what is wrong. */
    static InputReplay load(const lang::String& fileName);
    /** Reads a recording's text; fileName only names it in messages. */
    static InputReplay parse(const char* text, size_t size, const lang::String& fileName);

    const lang::String& fileName() const { return m_fileName; }
    const lang::String& dataVersion() const { return m_dataVersion; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    /** The number of frames recorded. */
    int frames() const { return m_frames; }
    /** Throws RecordingException unless the recording was made with data of this version. */
    void checkDataVersion(const lang::String& version) const;

    /** The next event due before frame `frame` runs, then that frame's dt event; false once the
        frame's events are all given (or the recording has ended). */
    bool next(int frame, InputEvent* event);

private:
    lang::String m_fileName;
    lang::String m_dataVersion;
    int m_width = 0;
    int m_height = 0;
    int m_frames = 0;
    int m_dataLine = 0;
    std::vector<InputEvent> m_events;
    size_t m_next = 0;
};

#endif
