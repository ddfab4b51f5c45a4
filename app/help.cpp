/*
 * Gives the controls of a window their tool tips, most of them from one table of texts. add_help
 * takes the window's object name and walks its child widgets, and give() looks each one up through
 * help_for. The pages of tab widgets follow in a second pass, and the lists of the trade-offs
 * window in a third, from pointers the form hands out. A tip that is already there is kept in each
 * pass, so a form can set its own text first. Names, captions and tab texts are the keys, so they
 * must be set before add_help runs.
 */
#include "app/help.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "app/tradeoff_form.h"

namespace {

// A control by its window's name ("*": every window) and its own name, a
// text box's name after "edit:" (the sweep has a box and a button called
// "stop"), or a button by its caption where it has no name.
struct Help {
    // Matched against the object name of the window given to add_help, not its title or its C++
    // class, so a form must carry exactly this name to get its entries.
    const char* window;
    // Matched as a whole, with case and dots: a button captioned "Export CSV..." finds its entry,
    // one captioned "Export CSV" does not. The prefix "tab:" stands before the text of a tab page.
    const char* control;
    // UTF-8 text without markup: paragraph() escapes it, so a "<" or "&" written here is shown as
    // it stands.
    const char* text;
};

// The order of entries matters only where two have the same window and control: the first is
// taken. An entry that matches no control is passed over without a message, so when a control is
// renamed or a caption reworded in its form, the key here must change with it, or the tip
// disappears.
constexpr Help helps[] = {
    // What every view has.
    {"*", "refresh", "Compute again for the design the boxes hold now, in the conditions"},
    {"*", "stop", "Stop the computation: its engine ends at once, and what was drawn before stays"},
    {"*", "conditions_button", "Ground, height, metal, Z0 and match: one setting for every view"},

    {"Pattern_Form", "refresh",
     "Compute both cuts again for the design the boxes hold now, in the conditions: two engine runs in free "
     "space, three over ground"},
    {"Pattern_Form", "azimuth_png", "Save the azimuth plot as a PNG image, the design and its world beneath it"},
    {"Pattern_Form", "azimuth_svg", "Save the azimuth plot as an SVG drawing, the design and its world beneath it"},
    {"Pattern_Form", "azimuth_csv", "Save the azimuth cut as a CSV table: phi_deg, gain_dbi and the design's columns"},
    {"Pattern_Form", "elevation_png", "Save the elevation plot as a PNG image, the design and its world beneath it"},
    {"Pattern_Form", "elevation_svg",
     "Save the elevation plot as an SVG drawing, the design and its world beneath it"},
    {"Pattern_Form", "elevation_csv",
     "Save the elevation cut as a CSV table: elevation_deg from the horizon the beam points to, gain_dbi and the "
     "design's columns"},

    {"Sweep_Form", "edit:start", "The sweep's lowest frequency in MHz; Enter or Refresh sweeps again"},
    {"Sweep_Form", "edit:stop", "The sweep's highest frequency in MHz; Enter or Refresh sweeps again"},
    {"Sweep_Form", "edit:points", "How many frequencies, both ends included: 2 to 201, all in one engine run"},
    {"Sweep_Form", "refresh",
     "Sweep again over the range and points typed, for the boxes' design in the conditions: one engine run, "
     "two over ground"},
    {"Sweep_Form", "Export CSV...",
     "Save the sweep as a CSV table: frequency, R, X, SWR, gains, F/B (and the SWR through the match), with "
     "the design's columns"},
    {"Sweep_Form", "Export PNG...", "Save the plots as a PNG image, the design, its world and the figures beneath"},
    {"Sweep_Form", "Export SVG...",
     "Save the plots as an SVG drawing, the design, its world and the figures beneath"},
    {"Sweep_Form", "reset_zoom",
     "Show every plot whole again. Zoom with the mouse wheel over a plot or by dragging a rectangle on it; "
     "pan by dragging with the right button. A zoom along the frequency holds for all three plots"},
    {"Sweep_Form", "Export S1P...", "Save the sweep's S11 against Z0 as a one-port Touchstone file (.s1p)"},
    {"Sweep_Form", "Export matched S1P...", "Save the S11 through the conditions' match as a Touchstone file"},
    {"Sweep_Form", "Import S1P...",
     "Lay a measured .s1p file (RI, MA or DB, any unit) over the model's SWR and Smith chart"},
    {"Sweep_Form", "tab:Plots", "SWR, R and X, forward gain and F/B against frequency"},
    {"Sweep_Form", "tab:Fit",
     "Fit the model of the antenna as built to the imported measurement, and what to trim at each end"},
    {"Sweep_Form", "trim_list",
     "For each element the change at each end that takes the antenna as built to the design: negative, cut "
     "that much off; positive, add"},
    {"Sweep_Form", "tab:Smith chart",
     "The impedance against Z0, bare and through the match; hover over a point for its frequency and impedance"},

    {"Construction_Form", "conductor_kind", "Tubing in inch or metric sizes, or wire by its AWG gauge"},
    {"Construction_Form", "conductor", "The size; choosing one types its radius into the main window's Wire Radius"},
    {"Construction_Form", "apply",
     "Type the chosen conductor's radius into Wire Radius (above 0.2 m the box shows 0.2); Run once or a tuning "
     "then evaluates it"},
    {"Construction_Form", "unit", "The unit every length of the cut list is shown in"},
    {"Construction_Form", "Export CSV...", "Save the cut list as a CSV table"},
    {"Construction_Form", "Export PDF...", "Save the cut list as a PDF to print, with the world it was computed in"},
    {"Construction_Form", "cut_list",
     "The driven element and the reflector or director, tip to tip and each half, the spacing, the conductors "
     "(by size, to 0.01 mm) and the match as a builder cuts them, with the design's figures from one engine run "
     "in the conditions"},

    {"Sphere_Form", "refresh",
     "Compute the sphere again for the design the boxes hold now, in the conditions: one engine run"},
    {"Sphere_Form", "surface",
     "Click the surface for the gain and direction there; drag with the right button to turn it, the wheel "
     "zooms"},

    {"Tradeoff_Form", "reset_zoom",
     "Show the whole map again. Zoom with the mouse wheel over it or by dragging a rectangle on it; pan by "
     "dragging with the right button. A click on a design still puts it into the boxes"},
    {"Tradeoff_Form", "band_from", "The band's lower edge in MHz"},
    {"Tradeoff_Form", "band_to", "The band's upper edge in MHz"},
    {"Tradeoff_Form", "frequencies", "How many frequencies across the band, both edges included"},
    {"Tradeoff_Form", "spacing_from", "The least spacing mapped, in wavelengths"},
    {"Tradeoff_Form", "spacing_to", "The greatest spacing mapped, in wavelengths"},
    {"Tradeoff_Form", "spacing_step", "The step between spacings, in wavelengths"},
    {"Tradeoff_Form", "reflector_from", "The shortest reflector mapped: its full length in wavelengths"},
    {"Tradeoff_Form", "reflector_to", "The longest reflector mapped: its full length in wavelengths"},
    {"Tradeoff_Form", "reflector_step", "The step between reflector lengths, in wavelengths"},
    {"Tradeoff_Form", "director_from", "The shortest director mapped: its full length in wavelengths"},
    {"Tradeoff_Form", "director_to", "The longest director mapped: its full length in wavelengths"},
    {"Tradeoff_Form", "director_step", "The step between director lengths, in wavelengths"},
    {"Tradeoff_Form", "heights",
     "Map every design at each height FROM:TO:STEP over the conditions' ground, in metres or with a unit after "
     "them (8:20:2, 30:60:10 ft); empty maps at the conditions' height"},
    {"Tradeoff_Form", "feed",
     "The driven element's length: resonant (X = 0) at the band centre, or the one of the lowest worst SWR "
     "across the band"},
    {"Tradeoff_Form", "hairpin",
     "Also the worst SWR across the band through a hairpin tuned for each design in the conditions' world: "
     "more engine runs a design"},
    {"Tradeoff_Form", "error",
     "Each design no other beats is cut this many percent long and short on each element in turn; its spread "
     "shows when you hover over it"},
    {"Tradeoff_Form", "start",
     "Map every design of the settings, on every core in the background; points appear as they come"},
    {"Tradeoff_Form", "stop", "Stop the map or the polish; what is done so far stays"},
    {"Tradeoff_Form", "csv", "Save every design of the map as a CSV table, as halvorn-batch map writes it"},
    {"Tradeoff_Form", "open",
     "Show a map halvorn-batch wrote (the map or merge step, CSV or JSON), its settings in the boxes; no "
     "engine runs"},
    {"Tradeoff_Form", "height_shown", "The height whose designs and front are shown; each height has its own"},
    {"Tradeoff_Form", "swr_filter",
     "Show only the designs whose worst SWR across the band is at most this; empty shows all"},
    {"Tradeoff_Form", "swr_of",
     "The SWR the filter and the colours read: on a direct feed, or through each design's hairpin (a map made "
     "with Hairpin too)"},
    {"Tradeoff_Form", "threshold", "The figure the polish must reach when its aim is a threshold, in dB (dBi for gain)"},
    {"Tradeoff_Form", "swr_ceiling", "The polish keeps the worst SWR at most this; empty sets no ceiling"},
    {"Tradeoff_Form", "polish",
     "A local search (Nelder-Mead) of both lengths and the spacing from the design clicked last, for the figure "
     "and aim chosen"},
    {"Tradeoff_Form", "put_polish",
     "Put the polish's best into the main window's boxes and Run once: one step that Edit > Undo takes back"},
    {"Tradeoff_Form", "history", "Every design put into the boxes; double-click one to put it back"},
    {"Tradeoff_Form", "put_back",
     "Put the selected design's texts back into the boxes and Run once: one step that Edit > Undo takes back"},
    {"Tradeoff_Form", "scatter",
     "Hover over a design for its figures; a click puts it into the boxes and runs Run once (Edit > Undo takes "
     "it back)"},

    {"Conditions_Form", "material",
     "The metal of the elements, as the engine's LD cards: perfect, aluminium (3.0E7 S/m) or copper (5.8E7 S/m)"},
    {"Conditions_Form", "z0", "The line's impedance in ohms, for every SWR and the match"},
    {"Conditions_Form", "vf", "The quarter-wave line's velocity factor: above 0, at most 1"},
    {"Conditions_Form", "hairpin_spacing",
     "The hairpin conductors' spacing, centre to centre: \"50 mm\", \"2 in\" or metres"},
};

// A paragraph, so that a long tip wraps instead of crossing the screen.
QString paragraph(const char* text) { return QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(text).toHtmlEscaped()); }

// Gives the table's own text, not a copy, or null when neither the window nor "*" has the key.
const char* help_for(const QString& window, const QString& key)
{
    // The whole table is searched for the window's own entry before the general ones are tried, so
    // a special text wins wherever it stands. "refresh" in Pattern_Form finds the text about both
    // cuts, though the "*" entry comes first in the table; in a window without a "refresh" entry
    // of its own, the second round finds the general text. A window without a name gets general
    // texts only.
    for (const QString& in : {window, QStringLiteral("*")})
        for (const Help& h : helps)
            if (in == QLatin1String(h.window) && key == QLatin1String(h.control))
                return h.text;
    // Not an error: give() goes on to its next key, and a control that runs out of keys stays
    // without a tip.
    return nullptr;
}

// Tries up to three keys for one control, the most exact first: "edit:" and the name for a text
// box, then the plain name, then a button's caption. In Sweep_Form the box "stop" is looked up as
// "edit:stop" and gets the sweep's highest frequency, while the button "stop" has no entry under
// that window and gets the general text about stopping the computation.
void give(QWidget* control, const QString& window)
{
    // Qt names inner parts of its own widgets with "qt_", such as the text field inside a spin
    // box. The search for children turns these up too, and they are no controls of the form.
    if (!control->toolTip().isEmpty() || control->objectName().startsWith(QLatin1String("qt_")))
        return;
    const char* text = nullptr;
    if (qobject_cast<QLineEdit*>(control))
        text = help_for(window, QStringLiteral("edit:") + control->objectName());
    // A text box without an "edit:" entry comes here as well, so the prefix is needed only where a
    // box shares its name with another control. Unnamed controls skip this step, as an empty name
    // is no key.
    if (!text && !control->objectName().isEmpty())
        text = help_for(window, control->objectName());
    // The caption is the last resort, also for a button whose name is not in the table. It is the
    // text as set, so a "&" that marks a shortcut key would count as part of it and has to stand
    // in the table too.
    if (!text)
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            text = help_for(window, button->text());
    if (text)
        control->setToolTip(paragraph(text));
}

} // namespace

void add_help(QWidget& window)
{
    const QString name = window.objectName();
    // The search goes down through all levels, so controls inside frames and tab pages are
    // reached, but not the window itself. Controls created after this call get no tip from it.
    for (QWidget* w : window.findChildren<QWidget*>())
        give(w, name);
    // A page's tip belongs to its tab and is set by index, so the pass over the widgets cannot
    // give it. The page "Fit" of Sweep_Form is looked up as "tab:Fit"; a page without an entry is
    // left as it is.
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabToolTip(i).isEmpty())
                if (const char* text = help_for(name, QStringLiteral("tab:") + tabs->tabText(i)))
                    tabs->setTabToolTip(i, paragraph(text));
    // The trade-offs window's lists have no names of their own.
    if (auto* t = qobject_cast<Tradeoff_Form*>(&window)) {
        // The form is recognised by its class here, not by its object name as in the table. Its
        // five lists must exist by now, since each pointer is used at once. A new list without a
        // name needs a line here, while a named one can have an entry in the table.
        const std::pair<QComboBox*, const char*> lists[] = {
            {t->types_box(), "Map reflectors, directors or both"},
            {t->type_filter(), "Show only the reflectors, the directors or both"},
            {t->goal_figure(), "The figure the polish improves: forward gain, F/B or F/R"},
            {t->goal_statistic(), "That figure at its worst across the band, or its average"},
            {t->goal_aim(), "Make it as high as it goes, or reach the threshold below"},
        };
        // Comes after the pass over the table, so a list that found a text there, or had one from
        // its form, keeps it.
        for (const auto& [list, text] : lists)
            if (list->toolTip().isEmpty())
                list->setToolTip(paragraph(text));
    }
}
