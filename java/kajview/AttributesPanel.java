// The attributes beside the picture: a two-column table with a bold heading
// row for the patient, the study, the series and the image or waveform.
package kajview;

import java.awt.Component;
import java.awt.Font;
import java.util.List;
import javax.swing.JTable;
import javax.swing.table.DefaultTableCellRenderer;
import javax.swing.table.DefaultTableModel;

final class AttributesPanel extends JTable {
    private static final long serialVersionUID = 1L;
    private final DefaultTableModel model;

    AttributesPanel() {
        model = new DefaultTableModel(new Object[] {"Attribute", "Value"}, 0) {
            private static final long serialVersionUID = 1L;

            @Override
            public boolean isCellEditable(int row, int column) {
                return false;
            }
        };
        setModel(model);
        setFillsViewportHeight(true);
        getColumnModel().getColumn(0).setPreferredWidth(110);
        getColumnModel().getColumn(1).setPreferredWidth(260);
        setDefaultRenderer(Object.class, new DefaultTableCellRenderer() {
            private static final long serialVersionUID = 1L;

            @Override
            public Component getTableCellRendererComponent(JTable table, Object value, boolean selected,
                    boolean focused, int row, int column) {
                Component c = super.getTableCellRendererComponent(table, value, selected, focused, row, column);
                boolean heading = model.getValueAt(row, 1) == null;
                c.setFont(c.getFont().deriveFont(heading ? Font.BOLD : Font.PLAIN));
                return c;
            }
        });
    }

    void show(List<Attributes.Row> rows) {
        model.setRowCount(0);
        for (Attributes.Row r : rows)
            model.addRow(new Object[] {r.label, r.value});
    }
}
