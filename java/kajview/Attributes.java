// The patient, study, series and image (or waveform) attributes shown beside
// the picture, as label and value rows under section headings.
package kajview;

import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;
import java.util.ArrayList;
import java.util.List;

final class Attributes {
    /** A row whose value is null is a section heading. */
    static final class Row {
        final String label;
        final String value;

        Row(String label, String value) {
            this.label = label;
            this.value = value;
        }
    }

    private final List<Row> rows = new ArrayList<>();

    private Attributes() {
    }

    private void heading(String name) {
        rows.add(new Row(name, null));
    }

    private void add(String label, String value) {
        rows.add(new Row(label, value));
    }

    private void text(OpenedFile file, String label, int group, int element) {
        add(label, file.text(group, element));
    }

    static List<Row> of(OpenedFile file, Content content) {
        Attributes a = new Attributes();
        Image patient = new Image();
        Image.setPatientAttributes(file.handle(), patient);
        a.heading("Patient");
        a.add("Name", patient.PatientName);
        a.add("ID", patient.PatientID);
        a.add("Birth date", patient.BirthDate);
        a.add("Sex", patient.Sex);
        a.heading("Study");
        a.text(file, "Date", 0x0008, 0x0020);
        a.text(file, "Time", 0x0008, 0x0030);
        a.text(file, "Description", 0x0008, 0x1030);
        a.text(file, "Study ID", 0x0020, 0x0010);
        a.text(file, "Accession", 0x0008, 0x0050);
        a.heading("Series");
        a.text(file, "Modality", 0x0008, 0x0060);
        a.text(file, "Number", 0x0020, 0x0011);
        a.text(file, "Description", 0x0008, 0x103E);
        a.heading(content instanceof WaveformTraces ? "Waveform" : "Image");
        a.add("File", file.path.toString());
        a.text(file, "SOP class", 0x0008, 0x0016);
        a.add("Transfer syntax", TransferSyntax.describe(file.transferSyntax()));
        if (content instanceof ImageFrames)
            a.image((ImageFrames) content);
        else if (content instanceof WaveformTraces)
            a.waveform((WaveformTraces) content);
        return a.rows;
    }

    private void image(ImageFrames image) {
        ImagePixelModule p = image.pixels;
        add("Instance", image.file.text(0x0020, 0x0013));
        add("Size", image.storedColumns + " x " + image.storedRows);
        add("Frames", Integer.toString(image.frames()));
        add("Photometric", image.photometric);
        add("Bits", p.BitsAllocated + " allocated, " + p.BitsStored + " stored, high bit " + p.HighBit);
        add("Values", p.PixelRepresentation == 0 ? "unsigned" : "signed");
        float b = p.RescaleIntercept;
        add("Rescale", WaveformPlot.number(p.RescaleSlope) + " x " + (b < 0 ? "- " : "+ ") + WaveformPlot.number(Math.abs(b)));
        for (Window w : image.presets)
            add("Preset", w + " (" + w.origin + ")");
    }

    private void waveform(WaveformTraces w) {
        add("Group", w.module.GroupLabel);
        add("Channels", Integer.toString(w.module.NumberOfChannels));
        add("Samples", Integer.toString(w.module.NumberOfSamples));
        add("Sampling", WaveformPlot.number(w.rate()) + " Hz");
        for (int c = 0; c < w.channels.length; c++)
            add("Channel " + (c + 1), w.label(c) + " (" + w.units(c) + ")");
    }
}
