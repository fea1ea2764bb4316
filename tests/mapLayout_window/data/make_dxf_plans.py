#!/usr/bin/python3
# Writes the DXF wiring plans the import tests read, in R12 and R2000 form,
# with ezdxf (Debian: python3-ezdxf). Run from this folder:
#   /usr/bin/python3 make_dxf_plans.py
import ezdxf

GREEN = 3
WHITE = 7


def six_lamp_plan(doc):
    msp = doc.modelspace()
    # Port 1: label left of a row of three lamps at the top, wired left to right.
    msp.add_text("Ports1", dxfattribs={"insert": (0, 15), "height": 1, "color": GREEN})
    msp.add_line((2, 15.1), (10.3, 15.1), dxfattribs={"color": GREEN})
    msp.add_circle((10.3, 15.1), 1, dxfattribs={"color": GREEN})
    msp.add_line((10.3, 15.1), (20.4, 15.1), dxfattribs={"color": WHITE})
    msp.add_circle((20.4, 15.1), 1, dxfattribs={"color": WHITE})
    msp.add_line((20.4, 15.1), (30.6, 15.1), dxfattribs={"color": WHITE})
    msp.add_circle((30.6, 15.1), 1, dxfattribs={"color": 1})
    # Port 3: label right of the bottom row; its identification line touches
    # the first lamp with its end, the second wire is drawn backwards.
    msp.add_text("A-Ports3", dxfattribs={"insert": (45, 5), "height": 1, "color": GREEN})
    msp.add_line((44, 5.2), (30.6, 5.2), dxfattribs={"color": GREEN})
    msp.add_circle((30.6, 5.2), 1, dxfattribs={"color": GREEN})
    msp.add_line((30.6, 5.2), (20.4, 5.2), dxfattribs={"color": WHITE})
    msp.add_circle((20.4, 5.2), 1, dxfattribs={"color": WHITE})
    msp.add_line((10.3, 5.2), (20.4, 5.2), dxfattribs={"color": WHITE})
    msp.add_circle((10.3, 5.2), 1, dxfattribs={"color": WHITE})
    # A text that is no port label.
    msp.add_text("LED", dxfattribs={"insert": (0, 30), "height": 1})


for version, name in (("R12", "six_lamps_r12.dxf"), ("R2000", "six_lamps_r2000.dxf")):
    doc = ezdxf.new(version)
    six_lamp_plan(doc)
    doc.saveas(name)
